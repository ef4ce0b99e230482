#ifndef LANTHIX_MODEL_GRADIENTDESCENT_H
#define LANTHIX_MODEL_GRADIENTDESCENT_H

#include <vector>

#include "model/Optimizer.h"

// The gradient method: a step of fixed length against the gradient's
// direction (against the gradient itself when it is shorter than 1e-8),
// until the value changes by less than the tolerance from one evaluation
// to the next.
class GradientDescent : public Optimizer {
 public:
  GradientDescent(double step, double tolerance) : step_(step), tolerance_(tolerance) {}

  void BeginRun(int n) override;
  StepResult Step(double* x, const Evaluation& at) override;
  // The point the last step reached, or after a value that was not finite
  // the last point whose value was.
  void Keep(double* x, bool diverged) const override;
  void Save(OptimizerState* state) const override;
  bool Restore(const OptimizerState& state, std::string* why) override;

 private:
  double step_;
  double tolerance_;
  int n_ = 0;
  double previous_ = 0.0;            // the value of the evaluation before
  std::vector<double> last_finite_;  // the latest point with finite values
};

#endif
