#include "driver/Config.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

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
}

void Config::WarnAboutValues(FILE* err) const {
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
  options.positive_label = positive_label;
  return options;
}

namespace {

bool Is(const char* arg, const char* name) { return std::strcmp(arg, name) == 0; }

}  // namespace

bool Config::LoadConfig(int argc, char* argv[]) {
  if (argc < 2) return false;
  if (Is(argv[1], "-pred")) return LoadPredictConfig(argc, argv);
  if (std::strcmp(argv[1], "-est") != 0) return false;
  task = argv[1];

  int i = 2;
  while (i < argc) {
    const char* arg = argv[i];
    const bool takes_value = std::strcmp(arg, "-niter") == 0 || std::strcmp(arg, "-nbpiter") == 0 ||
                             std::strcmp(arg, "-method") == 0 ||
                             std::strcmp(arg, "-gradientstep") == 0 ||
                             std::strcmp(arg, "-trainfile") == 0 || Is(arg, "-modelfile") ||
                             Is(arg, "-scorefile") || Is(arg, "-positive") || Is(arg, "-l2") ||
                             Is(arg, "-stop") || Is(arg, "-score");
    if (takes_value && i + 1 >= argc) return false;
    const char* value = takes_value ? argv[i + 1] : nullptr;

    if (std::strcmp(arg, "-niter") == 0) {
      niter = std::atoi(value);
    } else if (std::strcmp(arg, "-nbpiter") == 0) {
      nbpiter = std::atoi(value);
    } else if (std::strcmp(arg, "-method") == 0) {
      method = value[0] == 'l' ? Method::kLbfgs : Is(value, "adam") ? Method::kAdam : Method::kGradient;
    } else if (std::strcmp(arg, "-gradientstep") == 0) {
      gradientstep = std::atof(value);
    } else if (std::strcmp(arg, "-hasvalue") == 0) {
      hasvalue = true;
    } else if (std::strcmp(arg, "-novalue") == 0) {
      hasvalue = false;
    } else if (std::strcmp(arg, "-trainfile") == 0) {
      trainfile = value;
    } else if (Is(arg, "-modelfile")) {
      modelfile = value;
      modelfile_given = true;
    } else if (Is(arg, "-scorefile")) {
      scorefile = value;
    } else if (Is(arg, "-positive")) {
      positive = value;
    } else if (!ParseTrainingChoice(arg, value)) {
      return false;
    }
    // Unknown arguments are skipped one token at a time.
    i += takes_value ? 2 : 1;
  }
  return true;
}

bool Config::ParseTrainingChoice(const char* arg, const char* value) {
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
  return true;
}

bool Config::LoadPredictConfig(int argc, char* argv[]) {
  task = argv[1];
  for (int i = 2; i < argc; ++i) {
    const char* arg = argv[i];
    if (Is(arg, "-hasvalue") || Is(arg, "-novalue")) {
      hasvalue = Is(arg, "-hasvalue");
      hasvalue_given = true;
      continue;
    }
    if (Is(arg, "-score")) {
      if (i + 1 >= argc || !ParseTrainingChoice(arg, argv[i + 1])) return false;
      ++i;
      continue;
    }
    std::string* text = Is(arg, "-modelfile") ? &modelfile
                        : Is(arg, "-testfile") ? &testfile
                        : Is(arg, "-predfile") ? &predfile
                        : Is(arg, "-positive") ? &positive
                                                 : nullptr;
    const bool passes = Is(arg, "-nbpiter");
    // Here an unknown option is an error: a typo would change the run unseen.
    if ((text == nullptr && !passes) || i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (passes) {
      nbpiter = std::atoi(value);
      nbpiter_given = true;
    } else {
      *text = value;
      modelfile_given = modelfile_given || text == &modelfile;
    }
  }
  return modelfile_given;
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
