#ifndef LANTHIX_DRIVER_CONFIG_H
#define LANTHIX_DRIVER_CONFIG_H

#include <cstdio>
#include <string>
#include <vector>

#include "model/TrainOptions.h"

// The settings of one run: defaults first, then the command line; main
// then sets the process fields. The drivers read it and hand the stages
// below the values they use.
class Config {
 public:
  int proc_id;
  int num_procs;
  std::string task;
  std::string trainfile;
  std::string testfile;
  std::string predfile;
  std::string dictfile;
  std::string modelfile;
  std::string scorefile;  // written after training when scorefile_given
  std::string positive;   // empty: label id 1 is the positive class
  std::vector<std::string> skipped;  // -est: the unknown arguments, in order
  // Whether the command line gave these; unset, -est writes no model or
  // score file and -pred takes nbpiter and hasvalue from the model file.
  bool modelfile_given;
  bool scorefile_given;
  bool nbpiter_given;
  bool hasvalue_given;
  int positive_label;  // the id -positive names, set by the driver; 1 by default
  double tolerance;
  int niter;
  int nbpiter;
  double gradientstep;
  bool hasvalue;
  Method method;
  double l2;      // the prior's C, 0 for none
  // The prior's C on the attribute weights and on the edge and triangle
  // weights; below zero (unset), l2's whatever the order of the options.
  double l2node;
  double l2edge;
  double edge_homophily;  // -edgeprior homophily:M, 0 for a prior centred at zero
  StopTest stop;  // when L-BFGS tests the tolerance
  ScoreBy score;  // how hidden nodes are scored
  int nthreads;   // threads of each process; 0: every core
  // -cv K: the folds of the cross-validation that chooses the prior and
  // the iteration count (0: none), and -seed, the folds' draw.
  int cv;
  long long seed;
  std::string preset;  // the last -preset, "spec" by default
  // Which parts of the prior the command line gave after the last -preset
  // (-l2 gives both strengths): cross-validation keeps them.
  bool l2node_pinned;
  bool l2edge_pinned;
  bool homophily_pinned;
  bool score_given;  // -pred: unset, the model file's -score
  // Set by the driver once cross-validation has chosen the prior and
  // niter above; the model file records it.
  bool cv_chose;
  std::string error;  // why LoadConfig refused the command line: the first reason
  long long max_line;  // -maxline: the longest line read from a data file, in bytes
  int mpitimeout;  // seconds a process of several may leave the others unanswered

  Config() { SetDefault(); }

  void SetDefault();
  static constexpr const char* kVersion = "1.0";

  // Parses argv (argv[0] is the program name). False on a bad command line,
  // with the reason in error: no arguments, a first argument other than
  // "-est", "-pred" or a request for help or the version, a value-taking
  // option without its value, or a value its option does not take; under
  // -pred also an unknown option or no -modelfile. Under -est unknown
  // arguments are skipped (kept in skipped). A first argument "-help",
  // "--help" or "-h" sets task to "-help", "--version" to "--version"; the
  // rest is then not read.
  bool LoadConfig(int argc, char* argv[]);
  // Refuses the command line for why, unless an earlier reason was given:
  // one message names one fault. Always false.
  bool Refuse(const std::string& why);
  // The verdict of an option_value reader on option's value: true when why
  // is empty, otherwise refuses with "OPTION VALUE: WHY".
  bool Check(const char* option, const char* value, const std::string& why);
  // Warns on err about the arguments -est skipped, then about values that
  // parse but cannot train: a step that is not a finite positive number,
  // fewer than one pass or one iteration.
  void WarnAboutValues(FILE* err) const;
  // The values training and scoring read.
  TrainOptions GetTrainOptions() const;
  // The text of a refused command line: "lanthix: " and the reason, then
  // the help text. The caller ends the process.
  void ShowUsage(FILE* out) const;
  // The help text: every task and option, with its default.
  static void ShowHelp(FILE* out);
  static void ShowVersion(FILE* out);

  // The options that choose how to train or score (-l2, -l2node, -l2edge,
  // -edgeprior, -stop, -score, -preset, -nthreads, -cv, -seed): false,
  // refused with the reason, on a value they do not take.
  bool SetTrainingChoice(const char* arg, const char* value);
  // -preset NAME: the default training ("spec") or "accurate" (the
  // recommended one: cross-validation chooses its prior and iteration
  // count); options after it override it.
  bool SetPreset(const char* name);

 private:
  bool LoadPredictConfig(int argc, char* argv[]);
  // -edgeprior homophily:M; false, refused with the reason, on another form.
  bool SetEdgePrior(const char* value);
};

#endif
