#include "model/GradientDescent.h"

#include <algorithm>
#include <cmath>

namespace {

double Norm(const double* a, int n) {
  double norm = 0.0;
  for (int i = 0; i < n; ++i) norm += a[i] * a[i];
  return std::sqrt(norm);
}

}  // namespace

void GradientDescent::BeginRun(int n) {
  n_ = n;
  previous_ = 0.0;
  last_finite_.clear();
}

StepResult GradientDescent::Step(double* x, const Evaluation& at) {
  if (std::fabs(previous_ - at.value) < tolerance_) return StepResult::StopFor(StopReason::kConverged);
  previous_ = at.value;
  last_finite_.assign(x, x + n_);
  // Finite entries whose squares overflow give an infinite norm, and the
  // gradient divided by it would be 0 in every weight: the value would
  // repeat and pass for converged. Such a gradient comes of attribute
  // values beyond about 1e150, which a step of -gradientstep turns into
  // scores whose rounding alone exceeds any tolerance: the run stops and
  // says why rather than take a step of a scale it cannot learn from.
  double* gradient = at.gradient;
  const double norm = Norm(gradient, n_);
  if (!std::isfinite(norm)) return StepResult::Overflow(NotFiniteValue::kGradientNorm);
  if (norm > 1e-8) {
    for (int i = 0; i < n_; ++i) gradient[i] /= norm;
  }
  for (int i = 0; i < n_; ++i) x[i] -= gradient[i] * step_;
  return StepResult::Moved();
}

void GradientDescent::Keep(double* x, bool diverged) const {
  if (diverged && !last_finite_.empty()) std::copy(last_finite_.begin(), last_finite_.end(), x);
}

void GradientDescent::Save(OptimizerState* state) const {
  state->Put("previous", previous_);
  state->Put("last_finite", last_finite_);
}

bool GradientDescent::Restore(const OptimizerState& state, std::string* why) {
  const std::vector<double>* last = state.Find("last_finite", -1, why);
  if (last == nullptr || !state.Number("previous", &previous_, why)) return false;
  // Empty before the first step.
  if (!last->empty() && static_cast<int>(last->size()) != n_) {
    *why = "field 'last_finite' has " + std::to_string(last->size()) + " entries, not " + std::to_string(n_);
    return false;
  }
  last_finite_ = *last;
  return true;
}
