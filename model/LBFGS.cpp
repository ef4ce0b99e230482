#include "model/LBFGS.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

double Dot(const double* a, const double* b, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

double Norm(const double* a, int n) { return std::sqrt(Dot(a, a, n)); }

bool AllFinite(const double* a, int n) {
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(a[i])) return false;
  }
  return true;
}

}  // namespace

void LBFGS::Init(int n, int m, double tolerance, double xtol) {
  ready_ = n > 0 && m > 0 && std::isfinite(tolerance) && tolerance >= 0.0 &&
           std::isfinite(xtol) && xtol >= 0.0;
  n_ = ready_ ? n : 0;
  m_ = ready_ ? m : 0;
  tolerance_ = tolerance;
  xtol_ = xtol;
  phase_ = kStart;
  num_iter_ = 0;
  num_eval_ = 0;
  num_pairs_ = 0;
  newest_ = -1;
  has_best_ = false;

  size_t un = static_cast<size_t>(n_);
  size_t um = static_cast<size_t>(m_);
  s_.assign(un * um, 0.0);
  y_.assign(un * um, 0.0);
  rho_.assign(um, 0.0);
  alpha_.assign(um, 0.0);
  d_.assign(un, 0.0);
  pair_s_.assign(un, 0.0);
  pair_y_.assign(un, 0.0);
  x0_.assign(un, 0.0);
  g0_.assign(un, 0.0);
  best_x_.assign(un, 0.0);
  search_ = LineSearch();
  search_failure_ = SearchFailure::kNone;
}

int LBFGS::Optimize(double* x, double f, const double* g) {
  search_failure_ = SearchFailure::kNone;
  if (!ready_ || x == nullptr || g == nullptr) return kBadInput;
  if (!std::isfinite(f) || !AllFinite(g, n_) || !AllFinite(x, n_)) {
    return Fail(x, kBadInput);
  }
  ++num_eval_;
  RecordBest(x, f);
  if (phase_ == kStart) return StartRun(x, f, g);
  return ContinueLineSearch(x, f, g);
}

int LBFGS::Fail(double* x, int status) {
  const bool search_gave_up = status == kNoProgress || status == kTooManyEvaluations;
  search_failure_ = search_gave_up ? search_.JudgeTrials() : SearchFailure::kNone;
  if (has_best_) std::copy(best_x_.begin(), best_x_.end(), x);
  phase_ = kStart;
  return status;
}

void LBFGS::RecordBest(const double* x, double f) {
  if (has_best_ && f >= best_f_) return;
  has_best_ = true;
  best_f_ = f;
  std::copy(x, x + n_, best_x_.begin());
}

bool LBFGS::Converged(const double* x, const double* g) const {
  double gnorm = Norm(g, n_);
  return gnorm == 0.0 || gnorm <= tolerance_ * std::max(1.0, Norm(x, n_));
}

void LBFGS::MoveTo(double* x) const {
  const double step = search_.step();
  for (int i = 0; i < n_; ++i) x[i] = x0_[i] + step * d_[i];
}

int LBFGS::StartRun(double* x, double f, const double* g) {
  num_pairs_ = 0;
  newest_ = -1;
  if (Converged(x, g)) return kConverged;
  return StartLineSearch(x, f, g);
}

// Called at a point that is not converged, with the memory already updated.
int LBFGS::StartLineSearch(double* x, double f, const double* g) {
  std::copy(x, x + n_, x0_.begin());
  std::copy(g, g + n_, g0_.begin());
  if (!(ftol > 0.0 && ftol < 1.0 && gtol > 0.0 && gtol < 1.0 &&
        max_linesearch > 0)) {
    return Fail(x, kBadInput);
  }
  ComputeDirection(g);
  const double dg0 = Dot(g, d_.data(), n_);
  if (!(dg0 < 0.0)) return Fail(x, kNotDescent);

  // Without curvature information the direction is -g, and a unit step
  // along it would be as long as the gradient; scale it to length one.
  const double step = num_pairs_ == 0 ? 1.0 / Norm(g, n_) : 1.0;
  search_.Begin(f, dg0, step, {ftol, gtol, max_linesearch, xtol_});
  phase_ = kSearch;
  MoveTo(x);
  return kEvaluate;
}

// Two-loop recursion over the stored pairs, oldest pair used last in the
// first loop, with the initial Hessian scaled by s'y / y'y of the newest.
void LBFGS::ComputeDirection(const double* g) {
  for (int i = 0; i < n_; ++i) d_[i] = -g[i];
  if (num_pairs_ == 0) return;

  int oldest = (newest_ - num_pairs_ + 1 + m_) % m_;
  for (int k = 0, j = newest_; k < num_pairs_; ++k, j = (j - 1 + m_) % m_) {
    const double* s = &s_[static_cast<size_t>(j) * n_];
    const double* y = &y_[static_cast<size_t>(j) * n_];
    alpha_[j] = rho_[j] * Dot(s, d_.data(), n_);
    for (int i = 0; i < n_; ++i) d_[i] -= alpha_[j] * y[i];
  }
  const double* yn = &y_[static_cast<size_t>(newest_) * n_];
  double gamma = 1.0 / (rho_[newest_] * Dot(yn, yn, n_));
  for (int i = 0; i < n_; ++i) d_[i] *= gamma;
  for (int k = 0, j = oldest; k < num_pairs_; ++k, j = (j + 1) % m_) {
    const double* s = &s_[static_cast<size_t>(j) * n_];
    const double* y = &y_[static_cast<size_t>(j) * n_];
    double beta = rho_[j] * Dot(y, d_.data(), n_);
    for (int i = 0; i < n_; ++i) d_[i] += (alpha_[j] - beta) * s[i];
  }
}

int LBFGS::AcceptStep(double* x, double f, const double* g) {
  ++num_iter_;
  if (Converged(x, g)) {
    phase_ = kStart;
    return kConverged;
  }
  // The pair is built aside: with the memory full its slot holds the
  // oldest pair, which stays in use if this one is dropped.
  double* s = pair_s_.data();
  double* y = pair_y_.data();
  for (int i = 0; i < n_; ++i) {
    s[i] = x[i] - x0_[i];
    y[i] = g[i] - g0_[i];
  }
  double ys = Dot(y, s, n_);
  double yy = Dot(y, y, n_);
  // The curvature condition makes s'y positive; rounding can still spoil a
  // pair, and such a pair would break positive definiteness, so drop it.
  if (ys > 0.0 && yy > 0.0 && std::isfinite(ys) && std::isfinite(yy)) {
    const int slot = (newest_ + 1) % m_;
    std::copy(s, s + n_, s_.begin() + static_cast<size_t>(slot) * n_);
    std::copy(y, y + n_, y_.begin() + static_cast<size_t>(slot) * n_);
    rho_[slot] = 1.0 / ys;
    newest_ = slot;
    num_pairs_ = std::min(num_pairs_ + 1, m_);
  }
  return StartLineSearch(x, f, g);
}

int LBFGS::ContinueLineSearch(double* x, double f, const double* g) {
  const double dg = Dot(g, d_.data(), n_);
  if (search_.Accepts(f, dg)) return AcceptStep(x, f, g);
  // A trial point that already passes the gradient test ends the run, as
  // long as it is no worse than where the search started.
  if (f <= search_.start_value() && Converged(x, g)) {
    ++num_iter_;
    phase_ = kStart;
    return kConverged;
  }
  switch (search_.NextTrial(f, dg)) {
    case LineSearch::Next::kNoProgress:
      return Fail(x, kNoProgress);
    case LineSearch::Next::kTooManyEvaluations:
      return Fail(x, kTooManyEvaluations);
    case LineSearch::Next::kTrial:
      break;
  }
  MoveTo(x);
  return kEvaluate;
}

void LBFGS::BeginRun(int n) {
  Init(n, memory_, run_tolerance_, 1e-16);
  steps_ = 0;
  previous_ = 0.0;
  search_unsettled_ = false;
}

StepResult LBFGS::Step(double* x, const Evaluation& at) {
  ++steps_;
  return stop_ == StopTest::kAccepted ? StepTestingAccepted(x, at) : StepTestingEvery(x, at);
}

StepResult LBFGS::StepTestingEvery(double* x, const Evaluation& at) {
  if (std::fabs(previous_ - at.value) < run_tolerance_) return StepResult::StopFor(StopReason::kConverged);
  previous_ = at.value;
  const int status = Optimize(x, at.value, at.gradient);
  if (status < 0) return StepResult::StopFor(StopReason::kOptimizerFailed);
  if (status == kConverged) return StepResult::StopFor(StopReason::kGradientSmall);
  return StepResult::Moved();
}

StepResult LBFGS::StepTestingAccepted(double* x, const Evaluation& at) {
  const int accepted = num_iter_;
  const int status = Optimize(x, at.value, at.gradient);
  const bool unsettled = search_unsettled_ || at.unsettled;
  if (status < 0) return FailedSearchStop(unsettled);
  if (status == kConverged) return StepResult::StopFor(StopReason::kGradientSmall);
  // The first point, and each point the line search accepts, is compared
  // with the accepted point before it; trial points are not. Either starts
  // a line search, whose evaluations count from this one.
  if (steps_ == 1 || num_iter_ > accepted) {
    search_unsettled_ = at.unsettled;
    if (steps_ > 1 && std::fabs(previous_ - at.value) < run_tolerance_) {
      return StepResult::StopFor(StopReason::kConverged);
    }
    previous_ = at.value;
  } else {
    search_unsettled_ = unsettled;
  }
  return StepResult::Moved();
}

StepResult LBFGS::FailedSearchStop(bool unsettled) const {
  // Loopy propagation's gradient is the derivative of the printed value
  // only at a settled fixed point; where messages stop at the pass bound,
  // or settle on another fixed point a little further along, the two
  // disagree and no step meets the line search's tests. What the user can
  // do about it depends on which.
  switch (search_failure_) {
    case SearchFailure::kSlopeMismatch:
      return StepResult::StopFor(unsettled ? StopReason::kSearchUnsettled : StopReason::kSearchMismatch);
    case SearchFailure::kFlat:
      return StepResult::StopFor(StopReason::kSearchFlat);
    case SearchFailure::kNone:
    case SearchFailure::kUnexplained:
      break;
  }
  return StepResult::StopFor(StopReason::kOptimizerFailed);
}

void LBFGS::Keep(double* x, bool /*diverged*/) const {
  if (has_best_) std::copy(best_x_.begin(), best_x_.end(), x);
}

void LBFGS::Save(OptimizerState* state) const {
  state->Put("counts", {phase_ == kSearch ? 1.0 : 0.0, static_cast<double>(num_iter_), static_cast<double>(num_eval_),
                        static_cast<double>(num_pairs_), static_cast<double>(newest_), has_best_ ? 1.0 : 0.0,
                        static_cast<double>(steps_), search_unsettled_ ? 1.0 : 0.0});
  state->Put("s", s_);
  state->Put("y", y_);
  state->Put("rho", rho_);
  state->Put("direction", d_);
  state->Put("search_start", x0_);
  state->Put("search_start_gradient", g0_);
  state->Put("best_value", best_f_);
  state->Put("best", best_x_);
  state->Put("previous", previous_);
  search_.Save("search_", state);
}

bool LBFGS::Restore(const OptimizerState& state, std::string* why) {
  const long long pairs = static_cast<long long>(n_) * m_;
  const std::vector<double>* counts = state.Find("counts", 8, why);
  if (counts == nullptr) return false;
  std::vector<const std::vector<double>*> blocks;
  const std::pair<const char*, long long> shapes[] = {{"s", pairs},        {"y", pairs},
                                                      {"rho", m_},         {"direction", n_},
                                                      {"search_start", n_}, {"search_start_gradient", n_},
                                                      {"best", n_}};
  for (const auto& [name, size] : shapes) {
    blocks.push_back(state.Find(name, size, why));
    if (blocks.back() == nullptr) return false;
  }
  const std::vector<double>& c = *counts;
  const auto whole = [](double x, double low, double high) {
    return x >= low && x <= high && x == static_cast<double>(static_cast<long long>(x));
  };
  const double most = 2147483647.0;
  if (!whole(c[0], 0, 1) || !whole(c[1], 0, most) || !whole(c[2], 0, most) || !whole(c[3], 0, m_) ||
      !whole(c[4], -1, m_ - 1) || (c[3] > 0) != (c[4] >= 0) || !whole(c[5], 0, 1) || !whole(c[6], 0, most) ||
      !whole(c[7], 0, 1)) {
    *why = "field 'counts' is out of range";
    return false;
  }
  if (!state.Number("best_value", &best_f_, why) || !state.Number("previous", &previous_, why) ||
      !search_.Restore("search_", state, why)) {
    return false;
  }
  phase_ = c[0] != 0.0 ? kSearch : kStart;
  num_iter_ = static_cast<int>(c[1]);
  num_eval_ = static_cast<int>(c[2]);
  num_pairs_ = static_cast<int>(c[3]);
  newest_ = static_cast<int>(c[4]);
  has_best_ = c[5] != 0.0;
  steps_ = static_cast<int>(c[6]);
  search_unsettled_ = c[7] != 0.0;
  s_ = *blocks[0];
  y_ = *blocks[1];
  rho_ = *blocks[2];
  d_ = *blocks[3];
  x0_ = *blocks[4];
  g0_ = *blocks[5];
  best_x_ = *blocks[6];
  return true;
}
