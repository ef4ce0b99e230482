#include "model/LBFGS.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace {

const double kStepMin = 1e-20;
const double kStepMax = 1e20;
const double kExtrapLower = 1.1;
const double kExtrapUpper = 4.0;
const double kRoundingUlps = 64.0;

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

// Square root of the cubic's discriminant, scaled by s to avoid overflow.
// Rounding can push the radicand slightly below zero; that means a double
// root, so clamp instead of producing a NaN.
double CubicGamma(double theta, double da, double db) {
  double s = std::max(std::fabs(theta), std::max(std::fabs(da), std::fabs(db)));
  if (s == 0.0) return 0.0;
  double radicand = (theta / s) * (theta / s) - (da / s) * (db / s);
  return s * std::sqrt(std::max(0.0, radicand));
}

// The four cases of More and Thuente's trial-step choice. stx is the best
// step so far (value fx, slope dx), stp the latest trial (fp, dp), sty the
// other end of the interval once a minimiser is bracketed.

// Higher value at the trial: the minimiser lies between stx and stp. Take
// the cubic step unless it is farther from stx than the quadratic one.
double StepHigherValue(double stx, double fx, double dx, double stp, double fp,
                       double dp) {
  double theta = 3.0 * (fx - fp) / (stp - stx) + dx + dp;
  double gamma = CubicGamma(theta, dx, dp);
  if (stp < stx) gamma = -gamma;
  double p = (gamma - dx) + theta;
  double q = ((gamma - dx) + gamma) + dp;
  double stpc = stx + (p / q) * (stp - stx);
  double stpq =
      stx + ((dx / ((fx - fp) / (stp - stx) + dx)) / 2.0) * (stp - stx);
  if (std::fabs(stpc - stx) < std::fabs(stpq - stx)) return stpc;
  return stpc + (stpq - stpc) / 2.0;
}

// The slope changed sign: bracketed between stx and stp.
double StepSlopeChangedSign(double stx, double fx, double dx, double stp,
                            double fp, double dp) {
  double theta = 3.0 * (fx - fp) / (stp - stx) + dx + dp;
  double gamma = CubicGamma(theta, dx, dp);
  if (stp > stx) gamma = -gamma;
  double p = (gamma - dp) + theta;
  double q = ((gamma - dp) + gamma) + dx;
  double stpc = stp + (p / q) * (stx - stp);
  double stpq = stp + (dp / (dp - dx)) * (stx - stp);
  return std::fabs(stpc - stp) > std::fabs(stpq - stp) ? stpc : stpq;
}

// Same sign, smaller slope. The cubic may have no minimiser in the direction
// of the step; then go to the bound.
double StepSlopeShrank(double stx, double fx, double dx, double sty, double stp,
                       double fp, double dp, bool brackt, double stpmin,
                       double stpmax) {
  double theta = 3.0 * (fx - fp) / (stp - stx) + dx + dp;
  double gamma = CubicGamma(theta, dx, dp);
  if (stp > stx) gamma = -gamma;
  double p = (gamma - dp) + theta;
  double q = (gamma + (dx - dp)) + gamma;
  double r = p / q;
  double stpc;
  if (r < 0.0 && gamma != 0.0) {
    stpc = stp + r * (stx - stp);
  } else {
    stpc = stp > stx ? stpmax : stpmin;
  }
  double stpq = stp + (dp / (dp - dx)) * (stx - stp);
  if (!brackt) {
    double stpf = std::fabs(stpc - stp) > std::fabs(stpq - stp) ? stpc : stpq;
    return std::max(stpmin, std::min(stpmax, stpf));
  }
  double stpf = std::fabs(stpc - stp) < std::fabs(stpq - stp) ? stpc : stpq;
  // Stay well inside the interval so that it keeps shrinking.
  if (stp > stx) return std::min(stp + 0.66 * (sty - stp), stpf);
  return std::max(stp + 0.66 * (sty - stp), stpf);
}

// Same sign, slope not smaller: extrapolate to the bound, or once bracketed
// use the cubic through stp and sty.
double StepSlopeGrew(double stx, double sty, double fy, double dy, double stp,
                     double fp, double dp, bool brackt, double stpmin,
                     double stpmax) {
  if (!brackt) return stp > stx ? stpmax : stpmin;
  double theta = 3.0 * (fp - fy) / (sty - stp) + dy + dp;
  double gamma = CubicGamma(theta, dy, dp);
  if (stp > sty) gamma = -gamma;
  double p = (gamma - dp) + theta;
  double q = ((gamma - dp) + gamma) + dy;
  return stp + (p / q) * (sty - stp);
}

// One safeguarded step: picks the next trial from the latest one (fp, dp at
// stp) and shrinks the interval [stx, sty]. stpmin and stpmax bound the new
// trial while no minimiser is bracketed.
void UpdateStep(double& stx, double& fx, double& dx, double& sty, double& fy,
                double& dy, double& stp, double fp, double dp, bool& brackt,
                double stpmin, double stpmax) {
  double sgnd = dx < 0.0 ? -dp : dp;  // dp in the units of dx's sign
  double stpf;
  if (fp > fx) {
    stpf = StepHigherValue(stx, fx, dx, stp, fp, dp);
    brackt = true;
  } else if (sgnd < 0.0) {
    stpf = StepSlopeChangedSign(stx, fx, dx, stp, fp, dp);
    brackt = true;
  } else if (std::fabs(dp) < std::fabs(dx)) {
    stpf =
        StepSlopeShrank(stx, fx, dx, sty, stp, fp, dp, brackt, stpmin, stpmax);
  } else {
    stpf = StepSlopeGrew(stx, sty, fy, dy, stp, fp, dp, brackt, stpmin, stpmax);
  }

  if (fp > fx) {
    sty = stp;
    fy = fp;
    dy = dp;
  } else {
    if (sgnd < 0.0) {
      sty = stx;
      fy = fx;
      dy = dx;
    }
    stx = stp;
    fx = fp;
    dx = dp;
  }
  stp = stpf;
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
  trials_.clear();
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
  search_failure_ = search_gave_up ? JudgeTrials() : SearchFailure::kNone;
  if (has_best_) std::copy(best_x_.begin(), best_x_.end(), x);
  phase_ = kStart;
  return status;
}

LBFGS::SearchFailure LBFGS::JudgeTrials() const {
  std::vector<Trial> trials = trials_;
  std::sort(trials.begin(), trials.end(), [](const Trial& a, const Trial& b) { return a.step < b.step; });
  bool informative = false;
  for (size_t i = 1; i < trials.size(); ++i) {
    const Trial& a = trials[i - 1];
    const Trial& b = trials[i];
    const double width = b.step - a.step;
    if (!(width > 0.0)) continue;
    // A sum over many samples carries rounding well above one unit in the
    // last place of its total.
    const double noise = kRoundingUlps * std::numeric_limits<double>::epsilon() *
                         std::max(1.0, std::max(std::fabs(a.f), std::fabs(b.f)));
    const double change = b.f - a.f;
    const double lo = std::min(a.slope, b.slope);
    const double hi = std::max(a.slope, b.slope);
    const double steepest = std::max(std::fabs(lo), std::fabs(hi));
    if (std::max(std::fabs(change), steepest * width) <= noise) continue;
    informative = true;
    // A smooth function's mean slope over [a, b] is one of its slopes
    // there, and between neighbouring trials of a search that homes in on
    // a step the slope is as good as monotone: the mean lies between the
    // end slopes. Half the steepest slope is left for a curvature that
    // changes sign in between; a jump of the value, or a slope of the
    // wrong sign, exceeds that.
    const double slack = noise + 0.5 * steepest * width;
    if (change - hi * width > slack || lo * width - change > slack) return SearchFailure::kSlopeMismatch;
  }
  return informative ? SearchFailure::kUnexplained : SearchFailure::kFlat;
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
  for (int i = 0; i < n_; ++i) x[i] = x0_[i] + stp_ * d_[i];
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
  f0_ = f;
  if (!(ftol > 0.0 && ftol < 1.0 && gtol > 0.0 && gtol < 1.0 &&
        max_linesearch > 0)) {
    return Fail(x, kBadInput);
  }
  ComputeDirection(g);
  dg0_ = Dot(g, d_.data(), n_);
  if (!(dg0_ < 0.0)) return Fail(x, kNotDescent);

  // Without curvature information the direction is -g, and a unit step
  // along it would be as long as the gradient; scale it to length one.
  stp_ = num_pairs_ == 0 ? 1.0 / Norm(g, n_) : 1.0;
  stp_ = std::max(kStepMin, std::min(kStepMax, stp_));
  brackt_ = false;
  stage_ = 1;
  nfev_ = 0;
  width_ = kStepMax - kStepMin;
  width1_ = 2.0 * width_;
  stx_ = 0.0;
  fx_ = f;
  gx_ = dg0_;
  sty_ = 0.0;
  fy_ = f;
  gy_ = dg0_;
  stmin_ = 0.0;
  stmax_ = stp_ + kExtrapUpper * stp_;
  trials_.clear();
  trials_.push_back({0.0, f, dg0_});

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
  ++nfev_;
  double dg = Dot(g, d_.data(), n_);
  double gtest = ftol * dg0_;
  double ftest = f0_ + stp_ * gtest;
  trials_.push_back({stp_, f, dg});

  if (f <= ftest && std::fabs(dg) <= gtol * -dg0_) return AcceptStep(x, f, g);
  // A trial point that already passes the gradient test ends the run, as
  // long as it is no worse than where the search started.
  if (f <= f0_ && Converged(x, g)) {
    ++num_iter_;
    phase_ = kStart;
    return kConverged;
  }
  if (stp_ >= kStepMax && f <= ftest && dg <= gtest) {
    return Fail(x, kNoProgress);
  }
  if (stp_ <= kStepMin && (f > ftest || dg >= gtest)) {
    return Fail(x, kNoProgress);
  }
  if (nfev_ >= max_linesearch) return Fail(x, kTooManyEvaluations);

  ChooseNextStep(f, dg, gtest, ftest);
  // The best step stx was already evaluated and failed the tests, so
  // going back to it, as the algorithm does when stuck, cannot succeed.
  if (brackt_ &&
      (stp_ <= stmin_ || stp_ >= stmax_ || stmax_ - stmin_ <= xtol_ * stmax_)) {
    return Fail(x, kNoProgress);
  }
  MoveTo(x);
  return kEvaluate;
}

// Moves stp_ to the next trial and updates the interval, after the trial at
// stp_ (value f, slope dg) failed the Wolfe tests.
void LBFGS::ChooseNextStep(double f, double dg, double gtest, double ftest) {
  if (stage_ == 1 && f <= ftest && dg >= std::min(ftol, gtol) * dg0_) {
    stage_ = 2;
  }
  if (stage_ == 1 && f <= fx_ && f > ftest) {
    // Until a step with sufficient decrease and a slope no steeper than the
    // sufficient-decrease line shows up, work on f minus that line: its
    // minimiser is a point where the Wolfe conditions hold.
    double fm = f - stp_ * gtest;
    double fxm = fx_ - stx_ * gtest;
    double fym = fy_ - sty_ * gtest;
    double gm = dg - gtest;
    double gxm = gx_ - gtest;
    double gym = gy_ - gtest;
    UpdateStep(stx_, fxm, gxm, sty_, fym, gym, stp_, fm, gm, brackt_, stmin_,
               stmax_);
    fx_ = fxm + stx_ * gtest;
    fy_ = fym + sty_ * gtest;
    gx_ = gxm + gtest;
    gy_ = gym + gtest;
  } else {
    UpdateStep(stx_, fx_, gx_, sty_, fy_, gy_, stp_, f, dg, brackt_, stmin_,
               stmax_);
  }
  if (!std::isfinite(stp_)) {
    // Degenerate interpolation (a zero denominator): fall back to safe steps.
    stp_ = brackt_ ? stx_ + 0.5 * (sty_ - stx_) : stmax_;
  }

  if (brackt_) {
    // Bisect when the interval did not shrink enough over two steps.
    if (std::fabs(sty_ - stx_) >= 0.66 * width1_) {
      stp_ = stx_ + 0.5 * (sty_ - stx_);
    }
    width1_ = width_;
    width_ = std::fabs(sty_ - stx_);
    stmin_ = std::min(stx_, sty_);
    stmax_ = std::max(stx_, sty_);
  } else {
    stmin_ = stp_ + kExtrapLower * (stp_ - stx_);
    stmax_ = stp_ + kExtrapUpper * (stp_ - stx_);
  }
  stp_ = std::max(kStepMin, std::min(kStepMax, stp_));
}
