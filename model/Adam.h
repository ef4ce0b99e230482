#ifndef LANTHIX_MODEL_ADAM_H
#define LANTHIX_MODEL_ADAM_H

#include <vector>

// The Adam minimiser: moving averages of the gradient and of its square,
// corrected for their start at zero, and a step of step0 / sqrt(t) at step t
// along their ratio.
class Adam {
 public:
  static constexpr double kBeta1 = 0.9;
  static constexpr double kBeta2 = 0.999;
  static constexpr double kEpsilon = 1e-8;

  // n variables, first step length step0; clears the averages.
  void Init(int n, double step0);
  // Moves x (n entries) against the gradient g of the function minimised.
  void Step(double* x, const double* g);
  int steps() const { return t_; }

 private:
  int n_ = 0;
  double step0_ = 0.0;
  int t_ = 0;
  std::vector<double> m_;
  std::vector<double> v_;
};

#endif
