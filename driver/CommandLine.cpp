#include "driver/CommandLine.h"

#include <cstring>
#include <string>

#include "driver/OptionTable.h"

namespace command_line {

namespace {

bool Is(const char* arg, const char* name) { return std::strcmp(arg, name) == 0; }

// Refuses the command line for why, unless an earlier reason was given:
// one message names one fault. Always false.
bool Refuse(const std::string& why, Config* config) {
  if (config->error.empty()) config->error = why;
  return false;
}

// Takes the value of option, argv[i + 1] unless it is a flag, into config;
// false, refused with "OPTION VALUE: WHY" or for want of the value.
bool TakeOption(const option_table::Option& option, int argc, char* argv[], int i, Config* config) {
  const char* value = nullptr;
  if (option.value != nullptr) {
    if (i + 1 >= argc) return Refuse(std::string(argv[i]) + ": needs a value", config);
    value = argv[i + 1];
  }
  const std::string why = option_table::Take(option, value, config);
  return why.empty() || Refuse(std::string(option.name) + " " + value + ": " + why, config);
}

bool ParseEstimate(int argc, char* argv[], Config* config) {
  for (int i = 2; i < argc; ++i) {
    const option_table::Option* option = option_table::Find(option_table::kEstimate, argv[i]);
    if (option == nullptr) {
      // Unknown arguments are skipped one token at a time, and named in a
      // warning: a mistyped option must not pass unseen.
      config->skipped.push_back(argv[i]);
      continue;
    }
    if (!TakeOption(*option, argc, argv, i, config)) return false;
    if (option->value != nullptr) ++i;
  }
  return true;
}

bool ParsePredict(int argc, char* argv[], Config* config) {
  for (int i = 2; i < argc; ++i) {
    const option_table::Option* option = option_table::Find(option_table::kPredict, argv[i]);
    // Here an unknown option is an error: a typo would change the run unseen.
    if (option == nullptr) {
      return Refuse(std::string("-pred: unknown ") + (argv[i][0] == '-' ? "option " : "argument ") + argv[i],
                    config);
    }
    if (!TakeOption(*option, argc, argv, i, config)) return false;
    if (option->value != nullptr) ++i;
  }
  return config->modelfile_given || Refuse("-pred needs -modelfile FILE", config);
}

}  // namespace

bool ParseCommandLine(int argc, char* argv[], Config* config) {
  if (argc < 2) return Refuse("no task given", config);
  if (Is(argv[1], "-help") || Is(argv[1], "--help") || Is(argv[1], "-h")) {
    config->task = "-help";
    return true;
  }
  if (Is(argv[1], "--version")) {
    config->task = "--version";
    return true;
  }
  if (!Is(argv[1], "-est") && !Is(argv[1], "-pred")) return Refuse(std::string("unknown task ") + argv[1], config);
  config->task = argv[1];
  return Is(argv[1], "-pred") ? ParsePredict(argc, argv, config) : ParseEstimate(argc, argv, config);
}

void ShowUsage(const Config& config, FILE* out) {
  std::fprintf(out, "lanthix: %s\n", config.error.c_str());
  ShowHelp(out);
}

void ShowHelp(FILE* out) {
  std::fprintf(out,
               "Usage: lanthix -est [options]                   train on a training file\n"
               "       lanthix -pred -modelfile FILE [options]  predict with a trained model\n"
               "       lanthix -help | --help | -h              this text\n"
               "       lanthix --version                        the version\n"
               "       mpiexec -n P lanthix -est [options]      train with P processes\n"
               "\n"
               "Options of -est (an unknown one is skipped, with a warning):\n");
  option_table::PrintOptionLines(option_table::kEstimate, out);
  std::fprintf(out, "\nOptions of -pred (an unknown one is a usage error):\n");
  option_table::PrintOptionLines(option_table::kPredict, out);
  std::fprintf(out,
               "\nExit status: 0 done; 1 a file that cannot be read or written, or values\n"
               "that stopped being finite numbers; 2 a bad command line.\n");
}

void ShowVersion(FILE* out) { std::fprintf(out, "lanthix %s\n", kVersion); }

}  // namespace command_line
