#ifndef LANTHIX_MODEL_LINESEARCH_H
#define LANTHIX_MODEL_LINESEARCH_H

#include <string>
#include <vector>

#include "model/OptimizerState.h"

// More and Thuente's line search along a descent direction, one trial at a
// time: steps are multiples of the direction from the search's start, the
// caller evaluates the value and the slope along the direction at step()
// and hands them back. A step is accepted when it meets the strong Wolfe
// conditions; otherwise the next trial comes of a safeguarded cubic or
// quadratic fit inside an interval that keeps shrinking.
class LineSearch {
 public:
  // The smallest and largest step a trial may take.
  static constexpr double kStepMin = 1e-20;
  static constexpr double kStepMax = 1e20;

  // The tests a search applies: sufficient decrease ftol and curvature gtol
  // (both in (0, 1)), the evaluations it may use before it gives up, and
  // xtol, the relative width below which its interval counts as collapsed.
  struct Settings {
    double ftol = 1e-4;
    double gtol = 0.9;
    int max_evaluations = 20;
    double xtol = 1e-16;
  };

  // What the trials of a search that gave up show about the objective.
  // Judged from neighbouring trials along the direction: a smooth
  // function's change of value between two points agrees with its slopes
  // there, and a function that changes at all shows it somewhere.
  enum class Failure {
    kNone,
    kSlopeMismatch,  // two trials' values and slopes fit no smooth function:
                     // the gradient is not the derivative of the value
    kFlat,           // no trial moved the value or its slope-predicted value
                     // beyond rounding: the steps were too short to tell
    kUnexplained,    // the trials look smooth; the search just ran out
  };

  // What follows a trial the Wolfe tests turned down.
  enum class Next {
    kTrial,               // step() holds the next trial
    kNoProgress,          // the interval or a step bound was hit
    kTooManyEvaluations,  // settings.max_evaluations trials were used
  };

  // Begins a search at value f, slope dg0 (below zero) along the
  // direction, with the first trial at step (clamped to the step bounds).
  void Begin(double f, double dg0, double step, const Settings& settings);
  double step() const { return stp_; }
  double start_value() const { return f0_; }

  // The trial at step() gave value f and slope dg: recorded, and true when
  // it meets the strong Wolfe conditions.
  bool Accepts(double f, double dg);
  // After Accepts turned the trial (f, dg) down: moves step() to the next
  // trial, or says why the search gives up.
  Next NextTrial(double f, double dg);

  Failure JudgeTrials() const;

  // The whole search, as fields whose names start with prefix, and back:
  // a search restored goes on with the trials of the one saved.
  void Save(const std::string& prefix, OptimizerState* state) const;
  bool Restore(const std::string& prefix, const OptimizerState& state, std::string* why);

 private:
  // Moves stp_ to the next trial and updates the interval.
  void ChooseNextStep(double f, double dg);

  Settings settings_;
  double f0_ = 0.0;     // the value at the start
  double dg0_ = 0.0;    // the slope there
  double gtest_ = 0.0;  // the sufficient-decrease line's slope
  double ftest_ = 0.0;  // and its value at the latest trial
  double stp_ = 0.0;
  double stx_ = 0.0, fx_ = 0.0, gx_ = 0.0;  // best step so far
  double sty_ = 0.0, fy_ = 0.0, gy_ = 0.0;  // other end of the interval
  double stmin_ = 0.0, stmax_ = 0.0;
  double width_ = 0.0, width1_ = 0.0;
  bool brackt_ = false;
  int stage_ = 1;
  int nfev_ = 0;

  // The search's points: step 0 (its start) and each trial.
  struct Trial {
    double step, f, slope;
  };
  std::vector<Trial> trials_;
};

#endif
