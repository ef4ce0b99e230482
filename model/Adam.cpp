/*
 * Minimises a function from its gradients with the Adam rule and decides when a run has converged.
 * A run starts with BeginRun, then Step records each value, tests for convergence, saves the point
 * and calls Move. Keep puts the saved point back after divergence, and Save and Restore carry the
 * counter, averages and history across runs.
 */
#include "model/Adam.h"

#include <algorithm>
#include <cmath>

void Adam::Init(int n, double step0) {
  n_ = n;
  step0_ = step0;
  t_ = 0;
  m_.assign(n, 0.0);
  v_.assign(n, 0.0);
}

void Adam::Move(double* x, const double* g) {
  ++t_;
  const double step = step0_ / std::sqrt(static_cast<double>(t_));
  // At t = 1 the average is 0.1 * g and correct1 is 0.1, so the ratio is g itself; without the
  // corrections the early steps would be out of scale.
  const double correct1 = 1.0 - std::pow(kBeta1, t_);
  const double correct2 = 1.0 - std::pow(kBeta2, t_);
  for (int i = 0; i < n_; ++i) {
    m_[i] = kBeta1 * m_[i] + (1.0 - kBeta1) * g[i];
    v_[i] = kBeta2 * v_[i] + (1.0 - kBeta2) * g[i] * g[i];
    x[i] -= step * (m_[i] / correct1) / (std::sqrt(v_[i] / correct2) + kEpsilon);
  }
}

void Adam::BeginRun(int n) {
  Init(n, step0_);
  history_.clear();
  last_finite_.clear();
}

StepResult Adam::Step(double* x, const Evaluation& at) {
  history_.push_back(at.value);
  const size_t t = history_.size();
  // The first test comes at the 11th value, which is compared with the 1st (index 11 - 1 - 10 =
  // 0). A not-a-number difference fails the comparison, so it never counts as converged.
  if (t > kWindow && std::fabs(at.value - history_[t - 1 - kWindow]) < tolerance_) {
    return StepResult::StopFor(StopReason::kConverged);
  }
  // Copied before Move changes x, so that Keep can return to the point this value belongs to.
  last_finite_.assign(x, x + n_);
  Move(x, at.gradient);
  return StepResult::Moved();
}

void Adam::Keep(double* x, bool diverged) const {
  if (diverged && !last_finite_.empty()) std::copy(last_finite_.begin(), last_finite_.end(), x);
}

void Adam::Save(OptimizerState* state) const {
  state->Put("steps", t_);
  state->Put("m", m_);
  state->Put("v", v_);
  state->Put("history", history_);
  state->Put("last_finite", last_finite_);
}

bool Adam::Restore(const OptimizerState& state, std::string* why) {
  // Needs n_ from BeginRun, as the averages must have that length. Each lookup runs only if the
  // one before succeeded, so why tells of the first failure.
  const std::vector<double>* m = state.Find("m", n_, why);
  const std::vector<double>* v = m == nullptr ? nullptr : state.Find("v", n_, why);
  const std::vector<double>* history = v == nullptr ? nullptr : state.Find("history", -1, why);
  const std::vector<double>* last = history == nullptr ? nullptr : state.Find("last_finite", -1, why);
  if (last == nullptr || !state.Whole("steps", 0, 2147483647.0, &t_, why)) return false;
  // Empty before the first step.
  if (!last->empty() && static_cast<int>(last->size()) != n_) {
    *why = "field 'last_finite' has " + std::to_string(last->size()) + " entries, not " + std::to_string(n_);
    return false;
  }
  m_ = *m;
  v_ = *v;
  history_ = *history;
  last_finite_ = *last;
  return true;
}
