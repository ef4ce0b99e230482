/*
 * Turns the training's events into console text and keeps no state between calls, so each message
 * is built from its arguments alone. Evaluation lines go to stdout and hand the flush's result
 * back to the caller; the other events go to stderr and return nothing, so only an evaluation line
 * can report failed output. The limits quoted in the closing messages come from the options passed
 * in with the event.
 */
#include "driver/ConsoleProgress.h"

#include <cmath>
#include <cstdio>

#include "driver/StandardOutput.h"

bool ConsoleProgress::Iteration(int iter, double value) {
  // The sign bit of a not-a-number value depends on which operand the
  // processor (or the compiler's order of a commutative operation) passed
  // on, not on the data: such a value prints as the processor's own
  // not-a-number does, "-nan".
  if (std::isnan(value)) value = -std::fabs(value);
  // Iteration 3 with value -12.5 prints "[Iter   3] log-likelihood : -12.50000000"; from 1000 on
  // the number widens the field and is not cut.
  std::printf("[Iter %3d] log-likelihood : %.8lf\n", iter, value);
  return FlushStandardOutput();
}

void ConsoleProgress::OptimizerFailed() { std::fprintf(stderr, "LBFGS routine encounters an error\n"); }

void ConsoleProgress::NotFinite(int iter, NotFiniteValue what) {
  // The last arm takes whatever is neither kValue nor kGradient, so a new kind would be called the
  // norm of the gradient until it gets an arm of its own.
  const char* name = what == NotFiniteValue::kValue      ? "log-likelihood"
                     : what == NotFiniteValue::kGradient ? "gradient of the log-likelihood"
                                                         : "norm of the gradient";
  std::fprintf(stderr, "training stopped at iteration %d: the %s is not a finite number; the weights of the last finite point are kept\n",
               iter, name);
}

void ConsoleProgress::Stopped(StopReason reason, int iter, const TrainOptions& options) {
  // There is no default case: a reason without a case here prints nothing.
  switch (reason) {
    case StopReason::kConverged:
      // %g shortens the tolerance: 0.00001 reads as 1e-05.
      std::fprintf(stderr, "training converged at iteration %d: the log-likelihood changed by less than %g\n", iter,
                   options.tolerance);
      return;
    case StopReason::kGradientSmall:
      std::fprintf(stderr, "training converged at iteration %d: the gradient is within the optimiser's tolerance\n",
                   iter);
      return;
    case StopReason::kIterationLimit:
      std::fprintf(stderr, "training stopped at iteration %d: reached -niter %d\n", iter, options.niter);
      return;
    case StopReason::kOptimizerFailed:
      std::fprintf(stderr, "training stopped at iteration %d: the optimiser failed; the best weights seen are kept\n",
                   iter);
      return;
    // Both reasons share one message and part only at the bracketed cause, where reason is tested
    // again.
    case StopReason::kSearchUnsettled:
    case StopReason::kSearchMismatch:
      std::fprintf(stderr,
                   "training stopped at iteration %d: the line search failed because the gradient disagrees with the "
                   "log-likelihood along the search direction (%s); the best weights seen are kept\n",
                   iter,
                   reason == StopReason::kSearchUnsettled ? "propagation did not settle: raise -nbpiter"
                                                          : "propagation settled, but its messages do not change smoothly along the step");
      return;
    case StopReason::kSearchFlat:
      std::fprintf(stderr,
                   "training stopped at iteration %d: the line search failed because the log-likelihood changes by no "
                   "more than rounding along the search direction; the best weights seen are kept\n",
                   iter);
      return;
  }
}

void ConsoleProgress::PassBound(long long unconverged, long long runs, const TrainOptions& options) {
  // Silent when no run hit the limit; 3 of 200 runs with nbpiter 10 reads "3 of 200 runs used all
  // 10 passes".
  if (unconverged == 0) return;
  std::fprintf(stderr,
               "propagation: %lld of %lld runs used all %d passes (-nbpiter) before the messages settled\n",
               unconverged, runs, options.nbpiter);
}
