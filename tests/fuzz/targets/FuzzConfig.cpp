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
    static FILE* sink = std::fopen("/dev/null", "w");
    Config::ShowUsage(sink);
    return 0;
  }
  FUZZ_CHECK(args.size() >= 2 && args[1] == "-est" && config.task == "-est");
  FUZZ_CHECK(config.method == Method::kLbfgs || config.method == Method::kGradient || config.method == Method::kAdam);
  // No option reaches these.
  FUZZ_CHECK(config.proc_id == 0 && config.num_procs == 1);
  FUZZ_CHECK(config.testfile == defaults.testfile && config.predfile == defaults.predfile);
  FUZZ_CHECK(config.dictfile == defaults.dictfile && config.modelfile == defaults.modelfile);
  FUZZ_CHECK(config.tolerance == defaults.tolerance);
  return 0;
}
