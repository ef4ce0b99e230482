// Command lines: the input cut at NUL bytes gives the arguments after the
// program name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/Config.h"
#include "tests/fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = {"lanthix"};
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (size > 0) args.push_back(current);

  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  Config config;
  const Config defaults;
  if (!config.LoadConfig(static_cast<int>(args.size()), argv.data())) {
    FUZZ_CHECK(args.size() < 2 || args[1] != "-est" || args.size() > 2);
    FUZZ_CHECK(args.size() < 2 || (args[1] != "-help" && args[1] != "--help" && args[1] != "-h" &&
                                   args[1] != "--version"));
    static FILE* usage = std::fopen("/dev/null", "w");
    Config::ShowUsage(usage);
    return 0;
  }
  static FILE* sink = std::fopen("/dev/null", "w");
  FUZZ_CHECK(args.size() >= 2);
  if (config.task == "-help" || config.task == "--version") {
    FUZZ_CHECK(args[1] == "-help" || args[1] == "--help" || args[1] == "-h" || args[1] == "--version");
    FUZZ_CHECK((config.task == "--version") == (args[1] == "--version"));
    Config::ShowHelp(sink);
    return 0;
  }
  if (config.task == "-pred") {
    FUZZ_CHECK(args[1] == "-pred" && config.modelfile_given && config.skipped.empty());
    return 0;
  }
  FUZZ_CHECK(args[1] == "-est" && config.task == "-est");
  // What was skipped is a subsequence of the arguments, with a warning each.
  size_t next = 2;
  for (const std::string& arg : config.skipped) {
    while (next < args.size() && args[next] != arg) ++next;
    FUZZ_CHECK(next < args.size());
    ++next;
  }
  config.WarnAboutValues(sink);
  FUZZ_CHECK(config.method == Method::kLbfgs || config.method == Method::kGradient || config.method == Method::kAdam);
  FUZZ_CHECK(config.l2 >= 0.0 && !config.bad_value && config.max_line >= 1);
  // No option of -est reaches these; -modelfile only when given.
  FUZZ_CHECK(config.proc_id == 0 && config.num_procs == 1);
  FUZZ_CHECK(config.testfile == defaults.testfile && config.predfile == defaults.predfile);
  FUZZ_CHECK(config.dictfile == defaults.dictfile);
  FUZZ_CHECK(config.modelfile_given || config.modelfile == defaults.modelfile);
  FUZZ_CHECK(!config.nbpiter_given && !config.hasvalue_given);
  FUZZ_CHECK(config.tolerance == defaults.tolerance);
  return 0;
}
