#include "driver/ConsoleProgress.h"

#include <cstdio>

void ConsoleProgress::Iteration(int iter, double value) {
  std::printf("[Iter %3d] log-likelihood : %.8lf\n", iter, value);
  std::fflush(stdout);
}

void ConsoleProgress::OptimizerFailed() { std::fprintf(stderr, "LBFGS routine encounters an error\n"); }
