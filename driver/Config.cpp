#include "driver/Config.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "data/LineReader.h"
#include "driver/OptionTable.h"
#include "driver/OptionValue.h"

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
  scorefile_given = false;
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
  l2node = -1.0;
  l2edge = -1.0;
  edge_homophily = 0.0;
  stop = StopTest::kEvery;
  score = ScoreBy::kMaxProduct;
  nthreads = 1;
  cv = 0;
  seed = 1;
  preset = "spec";
  l2node_pinned = false;
  l2edge_pinned = false;
  homophily_pinned = false;
  score_given = false;
  cv_chose = false;
  error.clear();
  max_line = LineReader::kDefaultMaxLine;
  mpitimeout = 300;
}

void Config::WarnAboutValues(FILE* err) const {
  for (const std::string& arg : skipped) {
    std::fprintf(err, "warning: unknown %s %s skipped\n", arg[0] == '-' ? "option" : "argument", arg.c_str());
  }
  if (!std::isfinite(gradientstep)) {
    std::fprintf(err, "warning: -gradientstep %g is not a finite number\n", gradientstep);
  } else if (!(gradientstep > 0.0)) {
    std::fprintf(err, "warning: -gradientstep %g is not a positive number\n", gradientstep);
  }
  if (nbpiter < 1) std::fprintf(err, "warning: -nbpiter %d runs no propagation\n", nbpiter);
  if (niter < 1) std::fprintf(err, "warning: -niter %d still runs one iteration\n", niter);
  if (edge_homophily != 0.0 && (l2edge >= 0.0 ? l2edge : l2) == 0.0) {
    std::fprintf(err, "warning: -edgeprior homophily:%g does nothing: the edge weights have no prior"
                 " (-l2edge or -l2)\n", edge_homophily);
  }
}

TrainOptions Config::GetTrainOptions() const {
  TrainOptions options;
  options.niter = niter;
  options.nbpiter = nbpiter;
  options.tolerance = tolerance;
  options.gradientstep = gradientstep;
  options.method = method;
  options.l2 = l2;
  options.l2_node = l2node;
  options.l2_edge = l2edge;
  options.edge_homophily = edge_homophily;
  options.stop = stop;
  options.score = score;
  options.nthreads = nthreads;
  options.positive_label = positive_label;
  return options;
}

namespace {

// The folds of -preset accurate's cross-validation.
const int kAccurateFolds = 3;

// The settings of -preset accurate, before cross-validation chooses the
// prior and the iteration count.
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

// A finite number that is the whole text.
// A finite number, the whole text; *x is left alone otherwise.
bool ReadFinite(const char* text, double* x) {
  double value = 0.0;
  if (!option_value::ReadNumber(text, &value).empty() || !std::isfinite(value)) return false;
  *x = value;
  return true;
}

}  // namespace

bool Config::LoadConfig(int argc, char* argv[]) {
  if (argc < 2) return Refuse("no task given");
  if (Is(argv[1], "-help") || Is(argv[1], "--help") || Is(argv[1], "-h")) {
    task = "-help";
    return true;
  }
  if (Is(argv[1], "--version")) {
    task = "--version";
    return true;
  }
  if (Is(argv[1], "-pred")) return LoadPredictConfig(argc, argv);
  if (!Is(argv[1], "-est")) return Refuse(std::string("unknown task ") + argv[1]);
  task = argv[1];

  int i = 2;
  while (i < argc) {
    const option_table::Option* option = option_table::Find(option_table::kEstimate, argv[i]);
    const bool takes_value = option != nullptr && option->value != nullptr;
    if (takes_value && i + 1 >= argc) return Refuse(std::string(argv[i]) + ": needs a value");
    if (option != nullptr) {
      option->apply(this, takes_value ? argv[i + 1] : nullptr);
      if (!error.empty()) return false;
    } else {
      // Unknown arguments are skipped one token at a time, and named in a
      // warning: a mistyped option must not pass unseen.
      skipped.push_back(argv[i]);
    }
    i += takes_value ? 2 : 1;
  }
  return true;
}

bool Config::Refuse(const std::string& why) {
  if (error.empty()) error = why;
  return false;
}

bool Config::Check(const char* option, const char* value, const std::string& why) {
  return why.empty() || Refuse(std::string(option) + " " + value + ": " + why);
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
  l2node = preset.l2_node;
  l2edge = preset.l2_edge;
  edge_homophily = preset.edge_homophily;
  stop = preset.stop;
  score = preset.score;
  cv = defaults ? 0 : kAccurateFolds;
  this->preset = name;
  l2node_pinned = l2edge_pinned = homophily_pinned = false;
  return true;
}

bool Config::SetTrainingChoice(const char* arg, const char* value) {
  int word = 0;
  if (Is(arg, "-l2") || Is(arg, "-l2node") || Is(arg, "-l2edge")) {
    double* c = Is(arg, "-l2") ? &l2 : Is(arg, "-l2node") ? &l2node : &l2edge;
    double x = 0.0;
    // The edge strength "off" freezes the edge weights at zero: no graph.
    const bool off = c == &l2edge && Is(value, "off");
    const bool read = off || (ReadFinite(value, &x) && x >= 0.0);
    if (read) *c = off ? std::numeric_limits<double>::infinity() : x;
    if (read) {
      l2node_pinned = l2node_pinned || c != &l2edge;
      l2edge_pinned = l2edge_pinned || c != &l2node;
    }
    return Check(arg, value, read ? "" : "not a finite number >= 0");
  }
  if (Is(arg, "-edgeprior")) {
    homophily_pinned = true;
    return SetEdgePrior(value);
  }
  // Two folds at least, or none; more than this is a typo.
  if (Is(arg, "-cv")) {
    int folds = 0;
    const bool read = option_value::ReadInteger(value, 0, 1000, &folds).empty() && folds != 1;
    if (read) cv = folds;
    return Check(arg, value, read ? "" : "not 0 or an integer from 2 to 1000");
  }
  if (Is(arg, "-seed")) return Check(arg, value, option_value::ReadInteger(value, 0LL, LLONG_MAX, &seed));
  if (Is(arg, "-stop")) {
    const std::string why = option_value::ReadWord(value, {"every", "accepted"}, &word);
    if (why.empty()) stop = word == 0 ? StopTest::kEvery : StopTest::kAccepted;
    return Check(arg, value, why);
  }
  if (Is(arg, "-score")) {
    const std::string why = option_value::ReadWord(value, {"maxproduct", "marginal"}, &word);
    if (why.empty()) score = word == 0 ? ScoreBy::kMaxProduct : ScoreBy::kMarginal;
    if (why.empty()) score_given = true;
    return Check(arg, value, why);
  }
  if (Is(arg, "-preset")) return Check(arg, value, SetPreset(value) ? "" : "not one of spec, accurate");
  // More threads than this is a typo, not a machine.
  if (Is(arg, "-nthreads")) return Check(arg, value, option_value::ReadInteger(value, 0, 4096, &nthreads));
  return false;
}

bool Config::SetEdgePrior(const char* value) {
  // One form so far; the name leaves room for other centres.
  const char kForm[] = "homophily:";
  const size_t length = sizeof(kForm) - 1;
  if (std::strncmp(value, kForm, length) == 0 && ReadFinite(value + length, &edge_homophily)) return true;
  return Check("-edgeprior", value, "expected homophily:M, M a finite number (log-odds)");
}

bool Config::LoadPredictConfig(int argc, char* argv[]) {
  task = argv[1];
  for (int i = 2; i < argc; ++i) {
    const option_table::Option* option = option_table::Find(option_table::kPredict, argv[i]);
    // Here an unknown option is an error: a typo would change the run unseen.
    if (option == nullptr) {
      return Refuse(std::string("-pred: unknown ") + (argv[i][0] == '-' ? "option " : "argument ") + argv[i]);
    }
    const char* value = nullptr;
    if (option->value != nullptr) {
      if (i + 1 >= argc) return Refuse(std::string(argv[i]) + ": needs a value");
      value = argv[++i];
    }
    option->apply(this, value);
    if (!error.empty()) return false;
  }
  return modelfile_given || Refuse("-pred needs -modelfile FILE");
}

void Config::ShowUsage(FILE* out) const {
  std::fprintf(out, "lanthix: %s\n", error.c_str());
  ShowHelp(out);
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
