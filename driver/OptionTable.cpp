#include "driver/OptionTable.h"

#include <climits>
#include <cstring>
#include <limits>
#include <string>

#include "driver/Config.h"
#include "driver/OptionValue.h"

namespace option_table {

namespace {

// The choices of training and scoring; a value they do not take fails the
// parse.
void Choose(Config* config, const char* name, const char* value) { config->SetTrainingChoice(name, value); }

// A count of iterations or passes: any int, since one below 1 is kept as
// given, with a warning (Config::WarnAboutValues).
void ReadCount(Config* config, const char* name, const char* value, int* count) {
  config->Check(name, value,
                option_value::ReadInteger(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                                          count));
}

// A whole number of bytes, 1 or more.
void SetMaxLine(Config* config, const char* value) {
  long long bytes = 0;
  const bool digit = value[0] >= '0' && value[0] <= '9';
  if (digit && option_value::ReadInteger(value, 1LL, LLONG_MAX, &bytes).empty()) {
    config->max_line = bytes;
  } else {
    config->Check("-maxline", value, "not a whole number of bytes, 1 or more");
  }
}

// -mpitimeout: whole seconds, 1 or more, and nothing else.
void SetMpiTimeout(Config* config, const char* value) {
  const bool digit = value[0] >= '0' && value[0] <= '9';
  if (digit && option_value::ReadInteger(value, 1, INT_MAX, &config->mpitimeout).empty()) return;
  config->Check("-mpitimeout", value, "not a whole number of seconds from 1 to " + std::to_string(INT_MAX));
}

// Every number is read whole: a value that is not one fails the parse.
const Option kOptions[] = {
    {"-trainfile", "FILE", kEstimate, "train.txt", "training file",
     [](Config* c, const char* v) { c->trainfile = v; }},
    {"-niter", "N", kEstimate, "50", "maximum number of training iterations",
     [](Config* c, const char* v) { ReadCount(c, "-niter", v, &c->niter); }},
    {"-nbpiter", "N", kEstimate, "10", "passes of belief propagation per inference",
     [](Config* c, const char* v) { ReadCount(c, "-nbpiter", v, &c->nbpiter); }},
    {"-method", "lbfgs|gradient|adam", kEstimate, "gradient",
     "optimiser; a value starting with l is L-BFGS",
     [](Config* c, const char* v) {
       c->method = v[0] == 'l' ? Method::kLbfgs : std::strcmp(v, "adam") == 0 ? Method::kAdam : Method::kGradient;
     }},
    {"-gradientstep", "X", kEstimate, "0.1", "step of the gradient method, first step of Adam",
     [](Config* c, const char* v) { c->Check("-gradientstep", v, option_value::ReadNumber(v, &c->gradientstep)); }},
    {"-l2", "C", kEstimate, "0", "prior: C ||w||^2 / 2 off the log-likelihood",
     [](Config* c, const char* v) { Choose(c, "-l2", v); }},
    {"-l2node", "C", kEstimate, "that of -l2", "prior strength on the attribute weights alone",
     [](Config* c, const char* v) { Choose(c, "-l2node", v); }},
    {"-l2edge", "C|off", kEstimate, "that of -l2",
     "prior strength on the edge and triangle weights alone; off: frozen at 0",
     [](Config* c, const char* v) { Choose(c, "-l2edge", v); }},
    {"-edgeprior", "homophily:M", kEstimate, "centred at 0",
     "centre the edge and triangle prior on equal labels, by M in log-odds",
     [](Config* c, const char* v) { Choose(c, "-edgeprior", v); }},
    {"-stop", "every|accepted", kEstimate, "every",
     "L-BFGS's tolerance test: every evaluation, or accepted points only",
     [](Config* c, const char* v) { Choose(c, "-stop", v); }},
    {"-score", "maxproduct|marginal", kEstimate, "maxproduct",
     "score hidden nodes by max-product belief or clamped marginal",
     [](Config* c, const char* v) { Choose(c, "-score", v); }},
    {"-preset", "spec|accurate", kEstimate, "spec",
     "the default training, or the recommended one (README); later options override",
     [](Config* c, const char* v) { Choose(c, "-preset", v); }},
    {"-cv", "K", kEstimate, "0, 3 under -preset accurate",
     "choose the prior and -niter by K-fold cross-validation over the known nodes (README)",
     [](Config* c, const char* v) { Choose(c, "-cv", v); }},
    {"-seed", "N", kEstimate, "1", "the draw of the cross-validation's folds",
     [](Config* c, const char* v) { Choose(c, "-seed", v); }},
    {"-nthreads", "N", kEstimate, "1", "threads of each process, over its samples or inside a large one (0: every core)",
     [](Config* c, const char* v) { Choose(c, "-nthreads", v); }},
    {"-hasvalue", nullptr, kEstimate, "-hasvalue", "attribute tokens are name:value",
     [](Config* c, const char*) { c->hasvalue = true; }},
    {"-novalue", nullptr, kEstimate, "-hasvalue", "attribute tokens are bare names, of value 1",
     [](Config* c, const char*) { c->hasvalue = false; }},
    {"-modelfile", "FILE", kEstimate, "none written", "after training, write the model file",
     [](Config* c, const char* v) {
       c->modelfile = v;
       c->modelfile_given = true;
     }},
    {"-scorefile", "FILE", kEstimate, "none written", "after training, write every sample's results table",
     [](Config* c, const char* v) {
       c->scorefile = v;
       c->scorefile_given = true;
     }},
    {"-positive", "NAME", kEstimate, "label id 1", "the label the ranking lines count as positive",
     [](Config* c, const char* v) { c->positive = v; }},
    {"-mpitimeout", "SECONDS", kEstimate, "300",
     "under mpiexec: how long a process may leave the others unanswered",
     [](Config* c, const char* v) { SetMpiTimeout(c, v); }},

    {"-modelfile", "FILE", kPredict, nullptr, "the model file written by -est -modelfile",
     [](Config* c, const char* v) {
       c->modelfile = v;
       c->modelfile_given = true;
     }},
    {"-testfile", "FILE", kPredict, "test.txt", "the graphs to predict, in the training file's format",
     [](Config* c, const char* v) { c->testfile = v; }},
    {"-predfile", "FILE", kPredict, "pred.txt", "the results table",
     [](Config* c, const char* v) { c->predfile = v; }},
    {"-positive", "NAME", kPredict, "label id 1", "the label whose belief AUPR and AUROC rank",
     [](Config* c, const char* v) { c->positive = v; }},
    {"-nbpiter", "N", kPredict, "the model file's", "passes of belief propagation",
     [](Config* c, const char* v) {
       ReadCount(c, "-nbpiter", v, &c->nbpiter);
       c->nbpiter_given = true;
     }},
    {"-hasvalue", nullptr, kPredict, "the model file's", "attribute tokens are name:value",
     [](Config* c, const char*) {
       c->hasvalue = true;
       c->hasvalue_given = true;
     }},
    {"-novalue", nullptr, kPredict, "the model file's", "attribute tokens are bare names, of value 1",
     [](Config* c, const char*) {
       c->hasvalue = false;
       c->hasvalue_given = true;
     }},
    {"-score", "maxproduct|marginal", kPredict, "the model file's",
     "score hidden nodes by max-product belief or clamped marginal",
     [](Config* c, const char* v) { Choose(c, "-score", v); }},
    {"-nthreads", "N", kPredict, "1", "threads inside each large graph (0: every core)",
     [](Config* c, const char* v) { Choose(c, "-nthreads", v); }},
    {"-maxline", "BYTES", kEstimate | kPredict, "1073741824", "the longest line a data file may have",
     [](Config* c, const char* v) { SetMaxLine(c, v); }},
};

}  // namespace

const Option* Find(Task task, const char* name) {
  for (const Option& option : kOptions) {
    if ((option.tasks & task) != 0 && std::strcmp(option.name, name) == 0) return &option;
  }
  return nullptr;
}

void Print(Task task, FILE* out) {
  for (const Option& option : kOptions) {
    if ((option.tasks & task) == 0) continue;
    std::string left = option.name;
    if (option.value != nullptr) left = left + " " + option.value;
    // A long name and value stand on a line of their own.
    if (left.size() > 22) {
      std::fprintf(out, "  %s\n", left.c_str());
      left.clear();
    }
    if (option.fallback == nullptr) {
      std::fprintf(out, "  %-22s %s (required)\n", left.c_str(), option.help);
    } else {
      std::fprintf(out, "  %-22s %s (default: %s)\n", left.c_str(), option.help, option.fallback);
    }
  }
}

}  // namespace option_table
