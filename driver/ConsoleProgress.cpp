#include "driver/ConsoleProgress.h"

#include <cstdio>

#include "driver/StandardOutput.h"

bool ConsoleProgress::Iteration(int iter, double value) {
  std::printf("[Iter %3d] log-likelihood : %.8lf\n", iter, value);
  return FlushStandardOutput();
}

void ConsoleProgress::OptimizerFailed() { std::fprintf(stderr, "LBFGS routine encounters an error\n"); }

void ConsoleProgress::NotFinite(int iter, bool value_finite) {
  std::fprintf(stderr, "training stopped at iteration %d: the %s is not a finite number; the weights of the last finite point are kept\n",
               iter, value_finite ? "gradient of the log-likelihood" : "log-likelihood");
}
