#include "driver/Config.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "driver/OptionTable.h"

void Config::SetDefault() {
  proc_id = 0;
  num_procs = 1;
  task = "-est";
  trainfile = "train.txt";
  testfile = "test.txt";
  predfile = "pred.txt";
  dictfile = "dict.txt";
  modelfile = "model-final.txt";
  scorefile.clear();
  positive.clear();
  skipped.clear();
  modelfile_given = false;
  nbpiter_given = false;
  hasvalue_given = false;
  positive_label = 1;
  tolerance = 0.001;
  niter = 50;
  nbpiter = 10;
  gradientstep = 0.1;
  hasvalue = true;
  method = Method::kGradient;
  l2 = 0.0;
  stop = StopTest::kEvery;
  score = ScoreBy::kMaxProduct;
  nthreads = 1;
  mpitimeout = 300;
  bad_value = false;
  bad_reason.clear();
}

void Config::WarnAboutValues(FILE* err) const {
  for (const std::string& arg : skipped) {
    std::fprintf(err, "warning: unknown %s %s skipped\n", arg[0] == '-' ? "option" : "argument", arg.c_str());
  }
  if (!(gradientstep > 0.0 && std::isfinite(gradientstep))) {
    std::fprintf(err, "warning: -gradientstep %g is not a positive number\n", gradientstep);
  }
  if (nbpiter < 1) std::fprintf(err, "warning: -nbpiter %d runs no propagation\n", nbpiter);
  if (niter < 1) std::fprintf(err, "warning: -niter %d still runs one iteration\n", niter);
}

TrainOptions Config::GetTrainOptions() const {
  TrainOptions options;
  options.niter = niter;
  options.nbpiter = nbpiter;
  options.tolerance = tolerance;
  options.gradientstep = gradientstep;
  options.method = method;
  options.l2 = l2;
  options.stop = stop;
  options.score = score;
  options.nthreads = nthreads;
  options.positive_label = positive_label;
  return options;
}

namespace {

// The settings of -preset accurate.
const TrainOptions kAccurate = [] {
  TrainOptions options;
  options.niter = 300;
  options.nbpiter = 100;
  options.method = Method::kAdam;
  options.gradientstep = 0.05;
  options.l2 = 0.1;
  options.score = ScoreBy::kMarginal;
  return options;
}();

bool Is(const char* arg, const char* name) { return std::strcmp(arg, name) == 0; }

}  // namespace

bool Config::LoadConfig(int argc, char* argv[]) {
  if (argc < 2) return false;
  if (Is(argv[1], "-help") || Is(argv[1], "--help") || Is(argv[1], "-h")) {
    task = "-help";
    return true;
  }
  if (Is(argv[1], "--version")) {
    task = "--version";
    return true;
  }
  if (Is(argv[1], "-pred")) return LoadPredictConfig(argc, argv);
  if (std::strcmp(argv[1], "-est") != 0) return false;
  task = argv[1];

  int i = 2;
  while (i < argc) {
    const option_table::Option* option = option_table::Find(option_table::kEstimate, argv[i]);
    const bool takes_value = option != nullptr && option->value != nullptr;
    if (takes_value && i + 1 >= argc) return false;
    if (option != nullptr) {
      option->apply(this, takes_value ? argv[i + 1] : nullptr);
    } else {
      // Unknown arguments are skipped one token at a time, and named in a
      // warning: a mistyped option must not pass unseen.
      skipped.push_back(argv[i]);
    }
    i += takes_value ? 2 : 1;
  }
  return !bad_value;
}

bool Config::SetPreset(const char* name) {
  const bool defaults = Is(name, "spec");
  if (!defaults && !Is(name, "accurate")) return false;
  // "spec" names the default training. "accurate" was chosen once on the
  // quality benchmark (bench/quality), across all its data sets: converged
  // inference, Adam with a small prior, and marginals.
  const TrainOptions preset = defaults ? Config().GetTrainOptions() : kAccurate;
  niter = preset.niter;
  nbpiter = preset.nbpiter;
  method = preset.method;
  gradientstep = preset.gradientstep;
  l2 = preset.l2;
  stop = preset.stop;
  score = preset.score;
  return true;
}

bool Config::SetTrainingChoice(const char* arg, const char* value) {
  if (Is(arg, "-l2")) {
    char* end = nullptr;
    l2 = std::strtod(value, &end);
    return *value != '\0' && *end == '\0' && l2 >= 0.0 && std::isfinite(l2);
  }
  if (Is(arg, "-stop")) {
    stop = Is(value, "accepted") ? StopTest::kAccepted : StopTest::kEvery;
    return Is(value, "accepted") || Is(value, "every");
  }
  if (Is(arg, "-score")) {
    score = Is(value, "marginal") ? ScoreBy::kMarginal : ScoreBy::kMaxProduct;
    return Is(value, "marginal") || Is(value, "maxproduct");
  }
  if (Is(arg, "-preset")) return SetPreset(value);
  if (Is(arg, "-nthreads")) {
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    nthreads = n >= 0 && n <= 4096 ? static_cast<int>(n) : 1;
    return *value != '\0' && *end == '\0' && n >= 0 && n <= 4096;
  }
  return false;
}

bool Config::LoadPredictConfig(int argc, char* argv[]) {
  task = argv[1];
  for (int i = 2; i < argc; ++i) {
    const option_table::Option* option = option_table::Find(option_table::kPredict, argv[i]);
    // Here an unknown option is an error: a typo would change the run unseen.
    if (option == nullptr) return false;
    const char* value = nullptr;
    if (option->value != nullptr) {
      if (i + 1 >= argc) return false;
      value = argv[++i];
    }
    option->apply(this, value);
  }
  return modelfile_given && !bad_value;
}

void Config::ShowUsage(FILE* out) {
  std::fprintf(out, "%-61s\n", "");
  std::fprintf(out, "%-61s\n", "Usage: mpiexec -n NUM_PROCS Lanthix <task> [options]");
  std::fprintf(out, "%-61s\n", " Options:");
  std::fprintf(out, "%-61s\n", "   task: -est");
  std::fprintf(out, "\n");
  std::fprintf(out, "%-77s\n", "   -niter int           : number of iterations");
  std::fprintf(out, "%-77s\n", "   -method string       : methods (lbfgs/gradient), default: gradient");
  std::fprintf(out, "%-77s\n", "   -gradientstep double : learning rate");
  std::fprintf(out, "%-77s\n", "   -trainfile string    : train file");
}

void Config::ShowHelp(FILE* out) {
  std::fprintf(out,
               "Usage: lanthix -est [options]                   train on a training file\n"
               "       lanthix -pred -modelfile FILE [options]  predict with a trained model\n"
               "       lanthix -help | --help | -h              this text\n"
               "       lanthix --version                        the version\n"
               "       mpiexec -n P lanthix -est [options]      train with P processes\n"
               "\n"
               "Options of -est (an unknown one is skipped, with a warning):\n");
  option_table::Print(option_table::kEstimate, out);
  std::fprintf(out, "\nOptions of -pred (an unknown one is a usage error):\n");
  option_table::Print(option_table::kPredict, out);
  std::fprintf(out,
               "\nExit status: 0 done; 1 a file that cannot be read or written, or values\n"
               "that stopped being finite numbers; 2 a bad command line.\n");
}

void Config::ShowVersion(FILE* out) { std::fprintf(out, "lanthix %s\n", kVersion); }
