// Command lines: the input cut at NUL bytes gives the arguments after the
// program name.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "driver/CommandLine.h"
#include "driver/Config.h"
#include "driver/OptionTable.h"
#include "driver/OptionValue.h"
#include "tests/fuzz/FuzzUtil.h"

namespace {

// What an integer option takes, worked out by hand: an optional sign, then
// digits only, from min to max.
bool IntegerIn(const std::string& text, long long min, long long max, long long* value) {
  const size_t digits = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (digits == text.size()) return false;
  long long n = 0;
  for (size_t i = digits; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    // Past every bound of interest: saturate rather than overflow.
    n = n > 10000000000LL ? n : n * 10 + (text[i] - '0');
  }
  if (text[0] == '-') n = -n;
  *value = n;
  return n >= min && n <= max;
}

// What a real option takes: the whole text is a number for strtod, with
// nothing before it.
bool NumberIn(const std::string& text, double* value) {
  if (text.empty() || std::strchr(" \t\n\v\f\r", text[0]) != nullptr) return false;
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  return end != text.c_str() && *end == '\0';
}

// What -maxline takes: digits only, 1 to the largest long long, compared
// as text so that no bound of the oracle itself can overflow.
bool WholeBytes(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const std::string digits = text.substr(std::min(text.find_first_not_of('0'), text.size()));
  const std::string largest = "9223372036854775807";
  if (digits.empty()) return false;
  return digits.size() < largest.size() || (digits.size() == largest.size() && digits <= largest);
}

// What -seed takes: an optional sign, digits only, 0 to the largest long
// long, compared as text.
bool SeedIn(const std::string& text) {
  const bool sign = !text.empty() && (text[0] == '+' || text[0] == '-');
  const std::string digits = text.substr(sign ? 1 : 0);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  const bool zero = digits.find_first_not_of('0') == std::string::npos;
  return zero || (text[0] != '-' && WholeBytes(digits));
}

bool SameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The strict readers, on any text: they take exactly what the hand-made
// rules take, give that value, and leave the value alone otherwise.
void CheckReaders(const std::string& text) {
  long long expected = 0;
  long long wide = -7;
  const std::string why = option_value::ReadInteger(text.c_str(), -5LL, 3000000000LL, &wide);
  FUZZ_CHECK(why.empty() == IntegerIn(text, -5, 3000000000LL, &expected));
  FUZZ_CHECK(why.empty() ? wide == expected : wide == -7 && why == "not an integer from -5 to 3000000000");
  int narrow = -7;
  const std::string int_why = option_value::ReadInteger(text.c_str(), 0, 4096, &narrow);
  FUZZ_CHECK(int_why.empty() == IntegerIn(text, 0, 4096, &expected));
  FUZZ_CHECK(int_why.empty() ? narrow == expected : narrow == -7);

  double number = -7.0, oracle = 0.0;
  const std::string number_why = option_value::ReadNumber(text.c_str(), &number);
  FUZZ_CHECK(number_why.empty() == NumberIn(text, &oracle));
  FUZZ_CHECK(number_why.empty() ? SameNumber(number, oracle) : number == -7.0 && number_why == "not a number");

  int index = -1;
  const std::string word_why = option_value::ReadWord(text.c_str(), {"every", "accepted"}, &index);
  FUZZ_CHECK(word_why.empty() == (text == "every" || text == "accepted"));
  FUZZ_CHECK(word_why.empty() ? index == (text == "accepted" ? 1 : 0)
                             : index == -1 && word_why == "not one of every, accepted");
}

// Whether -est takes a value of this option, and the setting it gives.
bool EstimateTakes(const std::string& name, const std::string& value) {
  long long n = 0;
  double x = 0.0;
  if (name == "-niter" || name == "-nbpiter") return IntegerIn(value, -2147483648LL, 2147483647LL, &n);
  if (name == "-nthreads") return IntegerIn(value, 0, 4096, &n);
  if (name == "-gradientstep") return NumberIn(value, &x);
  if (name == "-bptol") return NumberIn(value, &x) && std::isfinite(x) && x > 0.0;
  if (name == "-lbfgsmemory") return IntegerIn(value, 1, 1000, &n);
  if (name == "-checkpointevery") return IntegerIn(value, 1, 2147483647LL, &n);
  if (name == "-l2edge" && value == "off") return true;
  if (name == "-l2" || name == "-l2node" || name == "-l2edge") return NumberIn(value, &x) && std::isfinite(x) && x >= 0.0;
  if (name == "-cv") return IntegerIn(value, 0, 1000, &n) && n != 1;
  if (name == "-seed") return SeedIn(value);
  if (name == "-edgeprior") {
    return value.compare(0, 10, "homophily:") == 0 && NumberIn(value.substr(10), &x) && std::isfinite(x);
  }
  if (name == "-stop") return value == "every" || value == "accepted";
  if (name == "-score") return value == "maxproduct" || value == "marginal";
  if (name == "-shares") return value == "count" || value == "cost";
  if (name == "-preset") return value == "default" || value == "accurate" || value == "spec";
  if (name == "-maxline") return WholeBytes(value);
  if (name == "-mpitimeout") return value[0] >= '0' && value[0] <= '9' && IntegerIn(value, 1, 2147483647LL, &n);
  return true;  // a name, a file or -method's word: any text
}

// An -est command line walked as the help text describes it: whether it is
// accepted, and the last value of each option (a preset counts as a value
// of the options it sets).
bool WalkEstimate(const std::vector<std::string>& args, std::map<std::string, std::string>* last) {
  for (size_t i = 2; i < args.size();) {
    const option_table::Option* option = option_table::Find(option_table::kEstimate, args[i].c_str());
    if (option == nullptr || option->value == nullptr) {
      // A flag counts wherever it stands as an option.
      if (option != nullptr) (*last)[args[i]] = "";
      ++i;
      continue;
    }
    if (i + 1 >= args.size() || !EstimateTakes(args[i], args[i + 1])) return false;
    if (args[i] == "-preset") {
      for (const char* set : {"-niter", "-nbpiter", "-gradientstep", "-l2", "-l2node", "-l2edge", "-cv"}) {
        (*last)[set] = "";
      }
    } else {
      (*last)[args[i]] = args[i + 1];
    }
    i += 2;
  }
  return true;
}

// Each setting is the value of its option's last occurrence (unless a
// preset came after it).
void CheckSettings(const Config& config, const std::map<std::string, std::string>& last) {
  long long n = 0;
  double x = 0.0;
  FUZZ_CHECK(config.partition == (last.count("-partition") != 0));
  for (const auto& [name, value] : last) {
    if (value.empty() && name != "-trainfile") continue;
    if (name == "-niter") FUZZ_CHECK(IntegerIn(value, -2147483648LL, 2147483647LL, &n) && config.niter == n);
    if (name == "-nbpiter") FUZZ_CHECK(IntegerIn(value, -2147483648LL, 2147483647LL, &n) && config.nbpiter == n);
    if (name == "-nthreads") FUZZ_CHECK(IntegerIn(value, 0, 4096, &n) && config.nthreads == n);
    if (name == "-gradientstep") FUZZ_CHECK(NumberIn(value, &x) && SameNumber(config.gradientstep, x));
    if (name == "-l2") FUZZ_CHECK(NumberIn(value, &x) && config.l2 == x);
    if (name == "-bptol") FUZZ_CHECK(NumberIn(value, &x) && config.bp_tolerance == x);
    if (name == "-lbfgsmemory") FUZZ_CHECK(IntegerIn(value, 1, 1000, &n) && config.lbfgs_memory == n);
    if (name == "-l2node") FUZZ_CHECK(NumberIn(value, &x) && config.l2_node == x);
    if (name == "-l2edge") {
      FUZZ_CHECK(value == "off" ? std::isinf(config.l2_edge) : NumberIn(value, &x) && config.l2_edge == x);
    }
    if (name == "-cv") FUZZ_CHECK(IntegerIn(value, 0, 1000, &n) && config.cv == n);
    if (name == "-trainfile") FUZZ_CHECK(config.trainfile == value);
  }
}

}  // namespace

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
  for (size_t i = 1; i < args.size(); ++i) CheckReaders(args[i]);

  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  Config config;
  const Config defaults;
  const bool accepted = command_line::ParseCommandLine(static_cast<int>(args.size()), argv.data(), &config);
  std::map<std::string, std::string> last;
  if (args.size() >= 2 && args[1] == "-est") FUZZ_CHECK(accepted == WalkEstimate(args, &last));
  static FILE* sink = std::fopen("/dev/null", "w");
  if (!accepted) {
    FUZZ_CHECK(args.size() < 2 || (args[1] != "-help" && args[1] != "--help" && args[1] != "-h" &&
                                   args[1] != "--version"));
    // One reason, and it names what was refused: an argument of the line.
    FUZZ_CHECK(!config.error.empty());
    bool names = args.size() < 2 && config.error == "no task given";
    for (size_t i = 1; i < args.size() && !names; ++i) names = config.error.find(args[i]) != std::string::npos;
    FUZZ_CHECK(names);
    command_line::ShowUsage(config, sink);
    return 0;
  }
  FUZZ_CHECK(args.size() >= 2 && config.error.empty());
  if (config.task == "-help" || config.task == "--version") {
    FUZZ_CHECK(args[1] == "-help" || args[1] == "--help" || args[1] == "-h" || args[1] == "--version");
    FUZZ_CHECK((config.task == "--version") == (args[1] == "--version"));
    command_line::ShowHelp(sink);
    return 0;
  }
  if (config.task == "-pred") {
    FUZZ_CHECK(args[1] == "-pred" && config.modelfile_given && config.skipped.empty());
    return 0;
  }
  FUZZ_CHECK(args[1] == "-est" && config.task == "-est");
  CheckSettings(config, last);
  // What was skipped is a subsequence of the arguments, with a warning each.
  size_t next = 2;
  for (const std::string& arg : config.skipped) {
    while (next < args.size() && args[next] != arg) ++next;
    FUZZ_CHECK(next < args.size());
    ++next;
  }
  config.WarnAboutValues(sink);
  FUZZ_CHECK(config.method == Method::kLbfgs || config.method == Method::kGradient || config.method == Method::kAdam);
  FUZZ_CHECK(config.l2 >= 0.0 && std::isfinite(config.l2));
  FUZZ_CHECK(config.nthreads >= 0 && config.nthreads <= 4096);
  FUZZ_CHECK(config.max_line >= 1);
  // No option of -est reaches these; -modelfile only when given.
  FUZZ_CHECK(config.proc_id == 0 && config.num_procs == 1);
  FUZZ_CHECK(config.testfile == defaults.testfile && config.predfile == defaults.predfile);
  FUZZ_CHECK(config.dictfile == defaults.dictfile);
  FUZZ_CHECK(config.modelfile_given || config.modelfile == defaults.modelfile);
  FUZZ_CHECK(!config.nbpiter_given && !config.hasvalue_given);
  FUZZ_CHECK(config.tolerance == defaults.tolerance);
  return 0;
}
