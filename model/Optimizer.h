#ifndef LANTHIX_MODEL_OPTIMIZER_H
#define LANTHIX_MODEL_OPTIMIZER_H

#include <string>

#include "model/OptimizerState.h"
#include "model/ProgressSink.h"

// One evaluation of the objective, as an optimiser takes it. Every
// optimiser minimises: value is the negative of what training maximises
// (the log-likelihood less the prior's terms) and gradient its gradient.
// The trainer turns the sign once, and no method turns it again.
struct Evaluation {
  double value = 0.0;
  double* gradient = nullptr;  // n entries; the optimiser may overwrite them
  // Some propagation run of this evaluation used all its passes, so its
  // gradient need not be the derivative of its value.
  bool unsettled = false;
};

// What an optimiser made of one evaluation.
struct StepResult {
  enum Kind {
    kMoved,      // the point now holds the next one to evaluate
    kStopped,    // the run ends for reason; kOptimizerFailed is reported as such
    kOverflow,   // what, worked out from the gradient, is not a finite number
  };
  Kind kind = kMoved;
  StopReason reason = StopReason::kIterationLimit;
  NotFiniteValue what = NotFiniteValue::kGradientNorm;

  static StepResult Moved() { return StepResult(); }
  static StepResult StopFor(StopReason why) {
    StepResult result;
    result.kind = kStopped;
    result.reason = why;
    return result;
  }
  static StepResult Overflow(NotFiniteValue which) {
    StepResult result;
    result.kind = kOverflow;
    result.what = which;
    return result;
  }
};

// A method of training, driven one evaluation at a time: the caller
// evaluates the objective at the point, hands the evaluation to Step, and
// evaluates again wherever Step moved the point, until Step stops or the
// caller runs out of iterations. Each method keeps its own test of when
// the value has settled, and its own rule for the point the run keeps.
class Optimizer {
 public:
  virtual ~Optimizer() = default;

  // Sets up a run on n variables: clears what earlier runs left. Only the
  // process that steps needs it.
  virtual void BeginRun(int n) = 0;
  // at: the evaluation at x (n entries), its value and gradient finite.
  virtual StepResult Step(double* x, const Evaluation& at) = 0;
  // After the run: moves x, the point the run ended on, to the point it
  // keeps. diverged: the run ended on a value or gradient that was not a
  // finite number.
  virtual void Keep(double* x, bool diverged) const = 0;
  // Whether the point kept is evaluated once more, so that the scores
  // reported last are those of the point kept.
  virtual bool RescoresKeptPoint() const { return false; }

  // Between two evaluations, everything the next Step and Keep read, so
  // that Restore after BeginRun(n) in another process goes on exactly as
  // this one would.
  virtual void Save(OptimizerState* state) const = 0;
  // False, with *why naming the field, when the state does not fit a run
  // on n variables of this method; the optimiser is then to be begun again.
  virtual bool Restore(const OptimizerState& state, std::string* why) = 0;
};

#endif
