#ifndef LANTHIX_MODEL_ADAM_H
#define LANTHIX_MODEL_ADAM_H

#include <cstddef>
#include <vector>

#include "model/Optimizer.h"

// The Adam minimiser: moving averages of the gradient and of its square,
// corrected for their start at zero, and a step of step0 / sqrt(t) at step t
// along their ratio. As an optimiser of a run it stops when the value
// changed by less than the tolerance over the last kWindow evaluations.
class Adam : public Optimizer {
 public:
  static constexpr double kBeta1 = 0.9;
  static constexpr double kBeta2 = 0.999;
  static constexpr double kEpsilon = 1e-8;
  // Adam's steps are noisy: the change of the value is taken over this
  // many evaluations.
  static constexpr size_t kWindow = 10;

  Adam() = default;
  Adam(double step0, double tolerance) : step0_(step0), tolerance_(tolerance) {}

  // n variables, first step length step0; clears the averages.
  void Init(int n, double step0);
  // Moves x (n entries) against the gradient g of the function minimised.
  void Move(double* x, const double* g);
  int steps() const { return t_; }

  void BeginRun(int n) override;
  StepResult Step(double* x, const Evaluation& at) override;
  // The point the last step reached, or after a value that was not finite
  // the last point whose value was.
  void Keep(double* x, bool diverged) const override;
  void Save(OptimizerState* state) const override;
  bool Restore(const OptimizerState& state, std::string* why) override;

 private:
  int n_ = 0;
  double step0_ = 0.0;
  double tolerance_ = 0.0;
  int t_ = 0;
  std::vector<double> m_;
  std::vector<double> v_;
  std::vector<double> history_;      // the values of the evaluations so far
  std::vector<double> last_finite_;  // the latest point with finite values
};

#endif
