#ifndef LANTHIX_DRIVER_CONFIG_H
#define LANTHIX_DRIVER_CONFIG_H

#include <cstdio>
#include <string>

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
  double tolerance;
  int niter;
  int nbpiter;
  double gradientstep;
  bool hasvalue;
  Method method;

  Config() { SetDefault(); }

  void SetDefault();
  // Parses argv (argv[0] is the program name). False on a bad command line:
  // no arguments, a first argument other than "-est", or a value-taking
  // option without its value.
  bool LoadConfig(int argc, char* argv[]);
  // Warns on err about values that parse but cannot train: a step that is
  // not a positive number, fewer than one pass or one iteration.
  void WarnAboutValues(FILE* err) const;
  // The values training and scoring read.
  TrainOptions GetTrainOptions() const;
  // Prints the usage text; the caller ends the process.
  static void ShowUsage(FILE* out = stdout);
};

#endif
