#ifndef LANTHIX_DRIVER_CONFIG_H
#define LANTHIX_DRIVER_CONFIG_H

#include <cstdio>
#include <string>

// The settings of one run: defaults first, then the command line. Every
// stage reads it through a pointer; nothing writes to it after parsing.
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
  int method;  // 0: L-BFGS, 1: gradient method

  Config() { SetDefault(); }

  void SetDefault();
  // Parses argv (argv[0] is the program name). False on a bad command line:
  // no arguments, a first argument other than "-est", or a value-taking
  // option without its value.
  bool LoadConfig(int argc, char* argv[]);
  // Prints the usage text; the caller ends the process.
  static void ShowUsage(FILE* out = stdout);
};

#endif
