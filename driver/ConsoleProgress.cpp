#include "driver/ConsoleProgress.h"

#include <cstdio>

#include "driver/OutputFile.h"

bool ConsoleProgress::Iteration(int iter, double value) {
  std::printf("[Iter %3d] log-likelihood : %.8lf\n", iter, value);
  return FlushStandardOutput();
}

void ConsoleProgress::OptimizerFailed() { std::fprintf(stderr, "LBFGS routine encounters an error\n"); }
