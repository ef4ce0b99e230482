#include "model/Adam.h"

#include <cmath>

void Adam::Init(int n, double step0) {
  n_ = n;
  step0_ = step0;
  t_ = 0;
  m_.assign(n, 0.0);
  v_.assign(n, 0.0);
}

void Adam::Step(double* x, const double* g) {
  ++t_;
  const double step = step0_ / std::sqrt(static_cast<double>(t_));
  const double correct1 = 1.0 - std::pow(kBeta1, t_);
  const double correct2 = 1.0 - std::pow(kBeta2, t_);
  for (int i = 0; i < n_; ++i) {
    m_[i] = kBeta1 * m_[i] + (1.0 - kBeta1) * g[i];
    v_[i] = kBeta2 * v_[i] + (1.0 - kBeta2) * g[i] * g[i];
    x[i] -= step * (m_[i] / correct1) / (std::sqrt(v_[i] / correct2) + kEpsilon);
  }
}
