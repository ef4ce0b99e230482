#ifndef LANTHIX_MODEL_PROGRESSSINK_H
#define LANTHIX_MODEL_PROGRESSSINK_H

#include "model/TrainOptions.h"

// Why a training run that did not fail ended.
enum class StopReason {
  kConverged,        // the value changed by less than the tolerance
  kGradientSmall,    // L-BFGS: the gradient met its tolerance test
  kIterationLimit,   // the last of options.niter iterations is done
  kOptimizerFailed,  // L-BFGS gave up (reported through OptimizerFailed first)
  // L-BFGS with the accepted-point test: the line search failed, the best
  // weights seen are kept, and its trial points tell why.
  kSearchUnsettled,  // the gradient disagreed with the value along the step
                     // while some propagation used all its passes
  kSearchMismatch,   // the same, with every propagation settled
  kSearchFlat,       // the value changed by no more than rounding
};

// The reason as a word a program reads ("converged", "iteration_limit", ...):
// the training log's and the Python module's.
inline const char* StopReasonWord(StopReason reason) {
  switch (reason) {
    case StopReason::kConverged: return "converged";
    case StopReason::kGradientSmall: return "gradient_small";
    case StopReason::kIterationLimit: return "iteration_limit";
    case StopReason::kOptimizerFailed: return "optimizer_failed";
    case StopReason::kSearchUnsettled: return "search_unsettled";
    case StopReason::kSearchMismatch: return "search_mismatch";
    case StopReason::kSearchFlat: return "search_flat";
  }
  return "unknown";
}

// What stopped being a finite number in an evaluation.
enum class NotFiniteValue {
  kValue,         // the log-likelihood
  kGradient,      // an entry of its gradient
  kGradientNorm,  // the gradient method: the norm of a gradient whose
                  // entries are finite but whose squares overflow
};

// Where the training loop reports its progress; provided by the driver.
class ProgressSink {
 public:
  // The summed value of evaluation iter (counted from 1). False when the
  // output failed (already reported); training stops.
  virtual bool Iteration(int iter, double value) = 0;
  // Just before Iteration: the gradient of that value (n entries, the
  // prior's terms included), for a sink that records it.
  virtual void Gradient(int /*iter*/, const double* /*gradient*/, int /*n*/) {}
  // The optimiser gave up; the best weights seen are kept.
  virtual void OptimizerFailed() = 0;
  // In evaluation iter, what is not a finite number; training stops with
  // the weights of the last finite point.
  virtual void NotFinite(int iter, NotFiniteValue what) = 0;
  // Training ended after evaluation iter, for reason, under options; a run
  // that fails (NotFinite, a failed output) ends without it.
  virtual void Stopped(StopReason reason, int iter, const TrainOptions& options) = 0;
  // At the end: unconverged of the runs propagation runs of this process
  // used every one of options.nbpiter passes without its messages settling.
  virtual void PassBound(long long unconverged, long long runs, const TrainOptions& options) = 0;

 protected:
  ~ProgressSink() = default;
};

#endif
