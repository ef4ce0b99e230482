#ifndef LANTHIX_MODEL_LBFGS_H
#define LANTHIX_MODEL_LBFGS_H

#include <vector>

#include "model/LineSearch.h"
#include "model/Optimizer.h"
#include "model/TrainOptions.h"

// Limited-memory BFGS minimiser driven by reverse communication: the caller
// evaluates f and its gradient g at x, hands them to Optimize, which moves x
// in place and says what to do next. The state lives in the object between
// calls, so the caller keeps control of the evaluation (and may stop early).
//
//   LBFGS opt;
//   opt.Init(n, 3, tolerance, 1e-16);
//   do { f = Evaluate(x, g); status = opt.Optimize(x, f, g); }
//   while (status > 0);
//
// The line search is More and Thuente's (see LineSearch): every trial point
// is handed back to the caller with a positive status.
//
// As the optimiser of a training run (through Step), it tests the change
// of the value against the tolerance after every evaluation, or with
// StopTest::kAccepted between accepted points only, and keeps the best
// point it has evaluated.
class LBFGS : public Optimizer {
 public:
  static constexpr int kEvaluate = 1;     // evaluate f, g at the new x
  static constexpr int kConverged = 0;    // gradient test met, x kept
  static constexpr int kBadInput = -1;    // not set up, null or non-finite
  static constexpr int kNotDescent = -2;  // search direction goes uphill
  static constexpr int kTooManyEvaluations = -3;  // line search cap reached
  static constexpr int kNoProgress = -4;          // interval or step bound hit

  // Line-search settings, to be changed between runs only: sufficient
  // decrease, curvature (both in (0, 1)) and the evaluations one search may
  // use before it gives up. A bad value gives kBadInput.
  double ftol = 1e-4;
  double gtol = 0.9;
  int max_linesearch = 20;

  LBFGS() = default;
  // For a training run: memory correction pairs, tolerance for the change
  // of the value and for the gradient test, and when the change is tested.
  LBFGS(int memory, double tolerance, StopTest stop) : memory_(memory), run_tolerance_(tolerance), stop_(stop) {}

  // Sets up a run on n variables keeping m correction pairs. Converged when
  // ||g|| <= tolerance * max(1, ||x||); xtol is the relative width below
  // which the line search's interval counts as collapsed. A bad argument
  // (n <= 0, m <= 0, negative or non-finite tolerances) leaves the object
  // unusable: every Optimize then returns kBadInput. Allocates all the
  // storage (about (2m + 6) n doubles) and clears counters and best point.
  void Init(int n, int m, double tolerance, double xtol);

  // One step of the reverse communication: f and g belong to the x passed in
  // (n doubles each). Positive: x holds a new point to evaluate. 0: x is the
  // solution, unchanged. Negative: an error; x is set back to the best point
  // seen (left as is if there is none). After a non-positive status the next
  // call starts afresh from the point it is given, with an empty memory.
  int Optimize(double* x, double f, const double* g);

  // What the trial points of a line search that ended in kNoProgress or
  // kTooManyEvaluations show about the objective; kNone after any other
  // status.
  using SearchFailure = LineSearch::Failure;
  SearchFailure search_failure() const { return search_failure_; }

  int num_iter() const { return num_iter_; }  // accepted steps
  int num_eval() const { return num_eval_; }  // calls with finite f and g
  bool has_best() const { return has_best_; }
  double best_f() const { return best_f_; }
  // n doubles, the point of best_f; meaningful only when has_best().
  const double* best_x() const { return best_x_.data(); }

  // Init with the training run's memory and tolerance, and the tolerance
  // test started afresh.
  void BeginRun(int n) override;
  StepResult Step(double* x, const Evaluation& at) override;
  // The best point evaluated, whatever ended the run.
  void Keep(double* x, bool diverged) const override;
  // With the accepted-point test the run ends past the point kept, whose
  // scores were reported before the trials that followed it.
  bool RescoresKeptPoint() const override { return stop_ == StopTest::kAccepted; }
  void Save(OptimizerState* state) const override;
  bool Restore(const OptimizerState& state, std::string* why) override;

 private:
  enum Phase { kStart, kSearch };

  int Fail(double* x, int status);
  void RecordBest(const double* x, double f);
  int StartRun(double* x, double f, const double* g);
  int StartLineSearch(double* x, double f, const double* g);
  int ContinueLineSearch(double* x, double f, const double* g);
  int AcceptStep(double* x, double f, const double* g);
  void ComputeDirection(const double* g);
  bool Converged(const double* x, const double* g) const;
  void MoveTo(double* x) const;

  int n_ = 0;
  int m_ = 0;
  double tolerance_ = 0.0;
  double xtol_ = 0.0;
  bool ready_ = false;

  Phase phase_ = kStart;
  int num_iter_ = 0;
  int num_eval_ = 0;

  // Correction pairs in a ring: pair k is s_[k*n_ ...], y_[k*n_ ...].
  std::vector<double> s_;
  std::vector<double> y_;
  std::vector<double> rho_;
  std::vector<double> alpha_;
  int num_pairs_ = 0;
  int newest_ = -1;

  std::vector<double> pair_s_, pair_y_;  // the newest step's pair, until kept
  std::vector<double> d_;   // search direction
  std::vector<double> x0_;  // start of the current line search
  std::vector<double> g0_;  // gradient there

  bool has_best_ = false;
  double best_f_ = 0.0;
  std::vector<double> best_x_;

  LineSearch search_;  // its steps are multiples of d_ from x0_
  SearchFailure search_failure_ = SearchFailure::kNone;

  // The training run's side (Step).
  StepResult StepTestingEvery(double* x, const Evaluation& at);
  StepResult StepTestingAccepted(double* x, const Evaluation& at);
  // The stop after a failed search with the accepted-point test: why, when
  // the search's trial points tell; unsettled: some propagation run of the
  // search's evaluations used all its passes.
  StepResult FailedSearchStop(bool unsettled) const;

  int memory_ = 3;
  double run_tolerance_ = 0.0;
  StopTest stop_ = StopTest::kEvery;
  int steps_ = 0;                  // evaluations handed to Step in this run
  double previous_ = 0.0;          // the value the next is compared with
  bool search_unsettled_ = false;  // some run of the current search's evaluations used all passes
};

#endif
