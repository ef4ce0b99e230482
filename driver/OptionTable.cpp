#include "driver/OptionTable.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "driver/OptionValue.h"
#include "model/ModelArchive.h"

namespace option_table {

const char kRequired[] = "required";

namespace {

// The field of option, of the type its check was made for.
template <class T>
T& FieldOf(const Option& option, Config* config) {
  return config->*std::get<T Config::*>(option.check.field);
}

// The words of a placeholder "a|b|c", in order.
std::vector<std::string> Words(const char* placeholder) {
  std::vector<std::string> words(1);
  for (const char* c = placeholder; *c != '\0'; ++c) {
    if (*c == '|') {
      words.emplace_back();
    } else {
      words.back() += *c;
    }
  }
  return words;
}

// A finite number, the whole text; *x is left alone otherwise.
bool ReadFinite(const char* text, double* x) {
  double value = 0.0;
  if (!option_value::ReadNumber(text, &value).empty() || !std::isfinite(value)) return false;
  *x = value;
  return true;
}

std::string ReadText(const Option& option, const char* text, Config* config) {
  FieldOf<std::string>(option, config) = text;
  return "";
}

std::string SetOn(const Option& option, const char*, Config* config) {
  FieldOf<bool>(option, config) = true;
  return "";
}

std::string SetOff(const Option& option, const char*, Config* config) {
  FieldOf<bool>(option, config) = false;
  return "";
}

template <class T>
std::string ReadBounded(const Option& option, const char* text, Config* config) {
  return option_value::ReadInteger(text, static_cast<T>(option.check.min), static_cast<T>(option.check.max),
                                   &FieldOf<T>(option, config));
}

// Two folds at least, or none.
std::string ReadFolds(const Option& option, const char* text, Config* config) {
  int folds = 0;
  if (option_value::ReadInteger(text, 0, static_cast<int>(option.check.max), &folds).empty() && folds != 1) {
    FieldOf<int>(option, config) = folds;
    return "";
  }
  return "not 0 or an integer from 2 to " + std::to_string(option.check.max);
}

// Digits only: no sign, as a count of bytes or seconds is written.
template <class T>
bool ReadWhole(const Option& option, const char* text, Config* config) {
  return text[0] >= '0' && text[0] <= '9' && ReadBounded<T>(option, text, config).empty();
}

std::string ReadBytes(const Option& option, const char* text, Config* config) {
  if (ReadWhole<long long>(option, text, config)) return "";
  return "not a whole number of bytes, " + std::to_string(option.check.min) + " or more";
}

std::string ReadSeconds(const Option& option, const char* text, Config* config) {
  if (ReadWhole<int>(option, text, config)) return "";
  return "not a whole number of seconds from " + std::to_string(option.check.min) + " to " +
         std::to_string(option.check.max);
}

// Any number strtod reads, inf and nan too: the warnings judge it later.
std::string ReadAnyNumber(const Option& option, const char* text, Config* config) {
  return option_value::ReadNumber(text, &FieldOf<double>(option, config));
}

std::string ReadStrength(const Option& option, const char* text, Config* config) {
  double x = 0.0;
  if (!ReadFinite(text, &x) || !(x >= 0.0)) return "not a finite number >= 0";
  FieldOf<double>(option, config) = x;
  return "";
}

// The edge strength "off" freezes the edge weights at zero: no graph.
std::string ReadEdgeStrength(const Option& option, const char* text, Config* config) {
  if (std::strcmp(text, "off") != 0) return ReadStrength(option, text, config);
  FieldOf<double>(option, config) = std::numeric_limits<double>::infinity();
  return "";
}

std::string ReadPositive(const Option& option, const char* text, Config* config) {
  double x = 0.0;
  if (!ReadFinite(text, &x) || !(x > 0.0)) return "not a finite number > 0";
  FieldOf<double>(option, config) = x;
  return "";
}

std::string ReadEdgePrior(const Option& option, const char* text, Config* config) {
  // One form so far; the name leaves room for other centres.
  const char kForm[] = "homophily:";
  const size_t length = sizeof(kForm) - 1;
  if (std::strncmp(text, kForm, length) == 0 && ReadFinite(text + length, &FieldOf<double>(option, config))) {
    return "";
  }
  return "expected homophily:M, M a finite number (log-odds)";
}

// Any text: one starting with l is L-BFGS, "adam" is Adam, any other the
// gradient method.
std::string ReadMethod(const Option& option, const char* text, Config* config) {
  FieldOf<Method>(option, config) =
      text[0] == 'l' ? Method::kLbfgs : std::strcmp(text, "adam") == 0 ? Method::kAdam : Method::kGradient;
  return "";
}

// One of the placeholder's words; the enum's values are in their order.
template <class E>
std::string ReadChoice(const Option& option, const char* text, Config* config) {
  int index = 0;
  const std::string why = option_value::ReadWord(text, Words(option.value), &index);
  if (why.empty()) FieldOf<E>(option, config) = static_cast<E>(index);
  return why;
}

void SetLikePreset(const Config& preset, Config* config);

// -preset's trainings, in the order of its placeholder's words: the
// default training first, then the recommended one.
enum PresetName { kDefaultTraining = 0, kAccurate = 1 };

// The recommended training ("accurate") was chosen once on the
// quality benchmark (bench/quality), across all its data sets: converged
// inference, Adam with a small prior, and marginals; cross-validation then
// chooses its prior and iteration count.
Config PresetTraining(int name) {
  Config training;
  if (name == kDefaultTraining) return training;
  training.niter = 300;
  training.nbpiter = 100;
  training.method = Method::kAdam;
  training.gradientstep = 0.05;
  training.l2 = 0.1;
  training.score = ScoreBy::kMarginal;
  training.cv = 3;
  return training;
}

// A preset sets the fields of its rows at once: options after it override
// it, and what came before it is lost, the prior's pins too.
// The default training's former name still reads as it, unlisted, so that
// scripts written for it keep working.
std::string ReadPreset(const Option& option, const char* text, Config* config) {
  const std::vector<std::string> words = Words(option.value);
  int index = kDefaultTraining;
  if (std::strcmp(text, ModelArchive::kFormerDefaultPreset) != 0) {
    const std::string why = option_value::ReadWord(text, words, &index);
    if (!why.empty()) return why;
  }
  SetLikePreset(PresetTraining(index), config);
  FieldOf<std::string>(option, config) = words[static_cast<size_t>(index)];
  config->l2node_pinned = config->l2edge_pinned = config->homophily_pinned = false;
  return "";
}

// The makers of the table's checks: each pairs a reader with a field of
// the type it reads.
Check Text(std::string Config::* field) { return {field, ReadText, 0, 0}; }
Check Flag(bool Config::* field, bool on) { return {field, on ? SetOn : SetOff, 0, 0}; }
Check Integer(int Config::* field, int min, int max) { return {field, ReadBounded<int>, min, max}; }
Check Integer(long long Config::* field, long long min, long long max) {
  return {field, ReadBounded<long long>, min, max};
}
Check Folds(int Config::* field, int most) { return {field, ReadFolds, 0, most}; }
Check Bytes(long long Config::* field, long long min, long long max) { return {field, ReadBytes, min, max}; }
Check Seconds(int Config::* field, int min, int max) { return {field, ReadSeconds, min, max}; }
Check AnyNumber(double Config::* field) { return {field, ReadAnyNumber, 0, 0}; }
Check Strength(double Config::* field) { return {field, ReadStrength, 0, 0}; }
Check EdgeStrength(double Config::* field) { return {field, ReadEdgeStrength, 0, 0}; }
Check PositiveNumber(double Config::* field) { return {field, ReadPositive, 0, 0}; }
Check EdgePrior(double Config::* field) { return {field, ReadEdgePrior, 0, 0}; }
Check MethodName(Method Config::* field) { return {field, ReadMethod, 0, 0}; }
Check Choice(StopTest Config::* field) { return {field, ReadChoice<StopTest>, 0, 0}; }
Check Choice(ScoreBy Config::* field) { return {field, ReadChoice<ScoreBy>, 0, 0}; }
Check Choice(ShareBy Config::* field) { return {field, ReadChoice<ShareBy>, 0, 0}; }
Check Preset(std::string Config::* field) { return {field, ReadPreset, 0, 0}; }

// A default as the help text shows it.
std::string ShowValue(const Option&, const std::string& text) { return text; }
std::string ShowValue(const Option&, int n) { return std::to_string(n); }
std::string ShowValue(const Option&, long long n) { return std::to_string(n); }
// A flag's row gives its default in words, the flag that holds unless
// another is given; a bare setting shows as on or off.
std::string ShowValue(const Option&, bool on) { return on ? "on" : "off"; }

// In %g, without the zeros that pad an exponent ("1e-6", not "1e-06").
std::string ShowValue(const Option&, double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", x);
  std::string shown = text;
  const size_t e = shown.find('e');
  if (e != std::string::npos) {
    while (e + 3 < shown.size() && shown[e + 2] == '0') shown.erase(e + 2, 1);
  }
  return shown;
}

template <class E, class = std::enable_if_t<std::is_enum_v<E>>>
std::string ShowValue(const Option& option, E value) {
  return Words(option.value).at(static_cast<size_t>(value));
}

// Name, value, tasks, check, shown default, help, marks (see Option). Every
// number is read whole: a value that is not one fails the parse. The order
// is the help text's.
const Option kOptions[] = {
    {"-trainfile", "FILE", kEstimate, Text(&Config::trainfile), nullptr, "training file", {}},
    {"-niter", "N", kEstimate | kSetByPreset, Integer(&Config::niter, INT_MIN, INT_MAX), nullptr,
     "maximum number of training iterations", {}},
    {"-nbpiter", "N", kEstimate | kSetByPreset, Integer(&Config::nbpiter, INT_MIN, INT_MAX), nullptr,
     "passes of belief propagation per inference", {}},
    {"-bptol", "X", kEstimate, PositiveNumber(&Config::bp_tolerance), nullptr,
     "propagation ends after a pass that changes no message entry by X or more", {}},
    {"-method", "lbfgs|gradient|adam", kEstimate | kSetByPreset, MethodName(&Config::method), nullptr,
     "optimiser; a value starting with l is L-BFGS", {}},
    {"-gradientstep", "X", kEstimate | kSetByPreset, AnyNumber(&Config::gradientstep), nullptr,
     "step of the gradient method, first step of Adam", {}},
    {"-lbfgsmemory", "N", kEstimate, Integer(&Config::lbfgs_memory, 1, 1000), nullptr,
     "correction pairs L-BFGS keeps", {}},
    {"-l2", "C", kEstimate | kSetByPreset, Strength(&Config::l2), nullptr,
     "prior: C ||w||^2 / 2 off the log-likelihood", {&Config::l2node_pinned, &Config::l2edge_pinned}},
    {"-l2node", "C", kEstimate | kSetByPreset, Strength(&Config::l2_node), "that of -l2",
     "prior strength on the attribute weights alone", {&Config::l2node_pinned, nullptr}},
    {"-l2edge", "C|off", kEstimate | kSetByPreset, EdgeStrength(&Config::l2_edge), "that of -l2",
     "prior strength on the edge and triangle weights alone; off: frozen at 0", {&Config::l2edge_pinned, nullptr}},
    {"-edgeprior", "homophily:M", kEstimate | kSetByPreset, EdgePrior(&Config::edge_homophily), "centred at 0",
     "centre the edge and triangle prior on equal labels, by M in log-odds", {&Config::homophily_pinned, nullptr}},
    {"-stop", "every|accepted", kEstimate | kSetByPreset, Choice(&Config::stop), nullptr,
     "L-BFGS's tolerance test: every evaluation, or accepted points only", {}},
    {"-score", "maxproduct|marginal", kEstimate | kSetByPreset, Choice(&Config::score), nullptr,
     "score hidden nodes by max-product belief or clamped marginal", {&Config::score_given, nullptr}},
    {"-preset", "default|accurate", kEstimate, Preset(&Config::preset), nullptr,
     "the default training, or the recommended one (README); later options override", {}},
    {"-cv", "K", kEstimate | kSetByPreset | kShownUnderAccurate, Folds(&Config::cv, 1000), nullptr,
     "choose the prior and -niter by K-fold cross-validation over the known nodes (README)", {}},
    {"-seed", "N", kEstimate, Integer(&Config::seed, 0, LLONG_MAX), nullptr,
     "the draw of the cross-validation's folds", {}},
    {"-nthreads", "N", kEstimate, Integer(&Config::nthreads, 0, 4096), nullptr,
     "threads of each process, over its samples or inside a large one (0: every core)", {}},
    {"-hasvalue", nullptr, kEstimate, Flag(&Config::hasvalue, true), "-hasvalue", "attribute tokens are name:value",
     {}},
    {"-novalue", nullptr, kEstimate, Flag(&Config::hasvalue, false), "-hasvalue",
     "attribute tokens are bare names, of value 1", {}},
    {"-modelfile", "FILE", kEstimate, Text(&Config::modelfile), "none written", "after training, write the model file",
     {&Config::modelfile_given, nullptr}},
    {"-scorefile", "FILE", kEstimate, Text(&Config::scorefile), "none written",
     "after training, write every sample's results table", {&Config::scorefile_given, nullptr}},
    {"-log", "FILE", kEstimate, Text(&Config::log), "none written",
     "after training, write the training log: a JSON object per evaluation, then one for the end",
     {&Config::log_given, nullptr}},
    {"-positive", "NAME", kEstimate, Text(&Config::positive), "label id 1",
     "the label the ranking lines count as positive", {}},
    {"-checkpoint", "FILE", kEstimate, Text(&Config::checkpoint), "none written",
     "keep the training state in FILE, to go on from with -resume", {&Config::checkpoint_given, nullptr}},
    {"-checkpointevery", "N", kEstimate, Integer(&Config::checkpoint_every, 1, INT_MAX), nullptr,
     "iterations between two checkpoints", {}},
    {"-resume", "FILE", kEstimate, Text(&Config::resume), "none read",
     "go on from the checkpoint FILE; the data and options must be those it was made with",
     {&Config::resume_given, nullptr}},
    {"-mpitimeout", "SECONDS", kEstimate, Seconds(&Config::mpitimeout, 1, INT_MAX), nullptr,
     "under mpiexec: how long a process may leave the others unanswered", {}},
    {"-shares", "count|cost", kEstimate, Choice(&Config::shares), nullptr,
     "under mpiexec: cut the samples into shares of equal count, or of equal cost (nodes, edges and triangles)", {}},
    {"-partition", nullptr, kEstimate, Flag(&Config::partition, true), "samples shared out",
     "under mpiexec: process 0 trains on every sample, each graph's propagation cut among the processes", {}},

    {"-modelfile", "FILE", kPredict, Text(&Config::modelfile), kRequired, "the model file written by -est -modelfile",
     {&Config::modelfile_given, nullptr}},
    {"-testfile", "FILE", kPredict, Text(&Config::testfile), nullptr,
     "the graphs to predict, in the training file's format", {}},
    {"-predfile", "FILE", kPredict, Text(&Config::predfile), nullptr, "the results table", {}},
    {"-positive", "NAME", kPredict, Text(&Config::positive), "label id 1",
     "the label whose belief AUPR and AUROC rank", {}},
    {"-nbpiter", "N", kPredict, Integer(&Config::nbpiter, INT_MIN, INT_MAX), "the model file's",
     "passes of belief propagation", {&Config::nbpiter_given, nullptr}},
    {"-hasvalue", nullptr, kPredict, Flag(&Config::hasvalue, true), "the model file's",
     "attribute tokens are name:value", {&Config::hasvalue_given, nullptr}},
    {"-novalue", nullptr, kPredict, Flag(&Config::hasvalue, false), "the model file's",
     "attribute tokens are bare names, of value 1", {&Config::hasvalue_given, nullptr}},
    {"-score", "maxproduct|marginal", kPredict, Choice(&Config::score), "the model file's",
     "score hidden nodes by max-product belief or clamped marginal", {&Config::score_given, nullptr}},
    {"-nthreads", "N", kPredict, Integer(&Config::nthreads, 0, 4096), nullptr,
     "threads inside each large graph (0: every core)", {}},
    {"-maxline", "BYTES", kEstimate | kPredict, Bytes(&Config::max_line, 1, LLONG_MAX), nullptr,
     "the longest line a data file may have", {}},
};

}  // namespace

const Option* Find(Task task, const char* name) {
  for (const Option& option : kOptions) {
    if ((option.tasks & task) != 0 && std::strcmp(option.name, name) == 0) return &option;
  }
  return nullptr;
}

std::string Take(const Option& option, const char* text, Config* config) {
  const std::string why = option.check.read(option, text, config);
  if (!why.empty()) return why;
  for (bool Config::* mark : {option.marks.first, option.marks.second}) {
    if (mark != nullptr) config->*mark = true;
  }
  return "";
}

namespace {

void SetLikePreset(const Config& preset, Config* config) {
  for (const Option& option : kOptions) {
    if ((option.tasks & kSetByPreset) == 0) continue;
    std::visit([&](auto field) { config->*field = preset.*field; }, option.check.field);
  }
}

// The default of option as the help text shows it.
std::string ShownDefault(const Option& option) {
  if (option.shown != nullptr) return option.shown;
  static const Config defaults;
  static const Config accurate = PresetTraining(kAccurate);
  return std::visit(
      [&](auto field) {
        std::string shown = ShowValue(option, defaults.*field);
        if ((option.tasks & kShownUnderAccurate) != 0) {
          shown += ", " + ShowValue(option, accurate.*field) + " under -preset accurate";
        }
        return shown;
      },
      option.check.field);
}

}  // namespace

void PrintOptionLines(Task task, FILE* out) {
  for (const Option& option : kOptions) {
    if ((option.tasks & task) == 0) continue;
    std::string left = option.name;
    if (option.value != nullptr) left = left + " " + option.value;
    // A long name and value stand on a line of their own.
    if (left.size() > 22) {
      std::fprintf(out, "  %s\n", left.c_str());
      left.clear();
    }
    if (option.shown == kRequired) {
      std::fprintf(out, "  %-22s %s (required)\n", left.c_str(), option.help);
    } else {
      std::fprintf(out, "  %-22s %s (default: %s)\n", left.c_str(), option.help, ShownDefault(option).c_str());
    }
  }
}

}  // namespace option_table
