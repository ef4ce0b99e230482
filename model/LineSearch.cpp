#include "model/LineSearch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace {

const double kExtrapLower = 1.1;
const double kExtrapUpper = 4.0;
const double kRoundingUlps = 64.0;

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

void LineSearch::Begin(double f, double dg0, double step, const Settings& settings) {
  settings_ = settings;
  f0_ = f;
  dg0_ = dg0;
  stp_ = std::max(kStepMin, std::min(kStepMax, step));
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
}

bool LineSearch::Accepts(double f, double dg) {
  ++nfev_;
  gtest_ = settings_.ftol * dg0_;
  ftest_ = f0_ + stp_ * gtest_;
  trials_.push_back({stp_, f, dg});
  return f <= ftest_ && std::fabs(dg) <= settings_.gtol * -dg0_;
}

LineSearch::Next LineSearch::NextTrial(double f, double dg) {
  if (stp_ >= kStepMax && f <= ftest_ && dg <= gtest_) return Next::kNoProgress;
  if (stp_ <= kStepMin && (f > ftest_ || dg >= gtest_)) return Next::kNoProgress;
  if (nfev_ >= settings_.max_evaluations) return Next::kTooManyEvaluations;
  ChooseNextStep(f, dg);
  // The best step stx was already evaluated and failed the tests, so
  // going back to it, as the algorithm does when stuck, cannot succeed.
  if (brackt_ && (stp_ <= stmin_ || stp_ >= stmax_ || stmax_ - stmin_ <= settings_.xtol * stmax_)) {
    return Next::kNoProgress;
  }
  return Next::kTrial;
}

// After the trial at stp_ (value f, slope dg) failed the Wolfe tests.
void LineSearch::ChooseNextStep(double f, double dg) {
  const double gtest = gtest_;
  const double ftest = ftest_;
  if (stage_ == 1 && f <= ftest && dg >= std::min(settings_.ftol, settings_.gtol) * dg0_) {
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

LineSearch::Failure LineSearch::JudgeTrials() const {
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
    if (change - hi * width > slack || lo * width - change > slack) return Failure::kSlopeMismatch;
  }
  return informative ? Failure::kUnexplained : Failure::kFlat;
}

void LineSearch::Save(const std::string& prefix, OptimizerState* state) const {
  state->Put(prefix + "settings", {settings_.ftol, settings_.gtol, static_cast<double>(settings_.max_evaluations),
                                   settings_.xtol});
  state->Put(prefix + "values", {f0_, dg0_, gtest_, ftest_, stp_, stx_, fx_, gx_, sty_, fy_, gy_, stmin_, stmax_,
                                 width_, width1_});
  state->Put(prefix + "counts", {brackt_ ? 1.0 : 0.0, static_cast<double>(stage_), static_cast<double>(nfev_)});
  std::vector<double> trials;
  for (const Trial& trial : trials_) trials.insert(trials.end(), {trial.step, trial.f, trial.slope});
  state->Put(prefix + "trials", trials);
}

bool LineSearch::Restore(const std::string& prefix, const OptimizerState& state, std::string* why) {
  const std::vector<double>* settings = state.Find(prefix + "settings", 4, why);
  const std::vector<double>* values = settings == nullptr ? nullptr : state.Find(prefix + "values", 15, why);
  const std::vector<double>* counts = values == nullptr ? nullptr : state.Find(prefix + "counts", 3, why);
  const std::vector<double>* trials = counts == nullptr ? nullptr : state.Find(prefix + "trials", -1, why);
  if (trials == nullptr) return false;
  const std::vector<double>& c = *counts;
  const double most = 2147483647.0;
  const auto whole = [most](double x) {
    return x >= 0.0 && x <= most && x == static_cast<double>(static_cast<long long>(x));
  };
  if (!whole((*settings)[2]) || (c[0] != 0.0 && c[0] != 1.0) || !whole(c[1]) || !whole(c[2]) ||
      trials->size() % 3 != 0) {
    *why = "the line search's fields '" + prefix + "settings', '" + prefix + "counts' or '" + prefix +
           "trials' are out of range";
    return false;
  }
  settings_ = {(*settings)[0], (*settings)[1], static_cast<int>((*settings)[2]), (*settings)[3]};
  const std::vector<double>& v = *values;
  f0_ = v[0], dg0_ = v[1], gtest_ = v[2], ftest_ = v[3], stp_ = v[4], stx_ = v[5], fx_ = v[6], gx_ = v[7];
  sty_ = v[8], fy_ = v[9], gy_ = v[10], stmin_ = v[11], stmax_ = v[12], width_ = v[13], width1_ = v[14];
  brackt_ = c[0] != 0.0;
  stage_ = static_cast<int>(c[1]);
  nfev_ = static_cast<int>(c[2]);
  trials_.clear();
  for (size_t i = 0; i < trials->size(); i += 3) trials_.push_back({(*trials)[i], (*trials)[i + 1], (*trials)[i + 2]});
  return true;
}
