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
  std::string scorefile;  // empty: no results table after training
  std::string positive;   // empty: label id 1 is the positive class
  std::vector<std::string> skipped;  // -est: the unknown arguments, in order
  // Whether the command line gave these; unset, -est writes no model file
  // and -pred takes nbpiter and hasvalue from the model file.
  bool modelfile_given;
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
  StopTest stop;  // when L-BFGS tests the tolerance
  ScoreBy score;  // how hidden nodes are scored
  int nthreads;   // threads of each process; 0: every core
  int mpitimeout;  // seconds a process of several may leave the others unanswered
  bool bad_value;  // a strictly checked option got a value it does not take
  std::string bad_reason;  // why, for the options that say so; printed with the usage text

  Config() { SetDefault(); }

  void SetDefault();
  static constexpr const char* kVersion = "1.0";

  // Parses argv (argv[0] is the program name). False on a bad command line:
  // no arguments, a first argument other than "-est", "-pred" or a request
  // for help or the version, or a value-taking option without its value;
  // under -pred also an unknown option or no -modelfile. Under -est unknown
  // arguments are skipped (kept in skipped). A first argument "-help",
  // "--help" or "-h" sets task to "-help", "--version" to "--version"; the
  // rest is then not read.
  bool LoadConfig(int argc, char* argv[]);
  // Warns on err about the arguments -est skipped, then about values that
  // parse but cannot train: a step that is not a positive number, fewer
  // than one pass or one iteration.
  void WarnAboutValues(FILE* err) const;
  // The values training and scoring read.
  TrainOptions GetTrainOptions() const;
  // Prints the short usage text of a bad command line; the caller ends the
  // process.
  static void ShowUsage(FILE* out = stdout);
  // The help text: every task and option, with its default.
  static void ShowHelp(FILE* out);
  static void ShowVersion(FILE* out);

  // The options that choose how to train or score (-l2, -stop, -score,
  // -nthreads),
  // which are checked strictly: false on a value they do not take.
  bool SetTrainingChoice(const char* arg, const char* value);
  // -preset NAME: the default training ("spec") or
  // "accurate" (the recommended one); options after it override it.
  bool SetPreset(const char* name);

 private:
  bool LoadPredictConfig(int argc, char* argv[]);
};

#endif
