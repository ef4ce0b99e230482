#ifndef LANTHIX_MODEL_TRAINER_H
#define LANTHIX_MODEL_TRAINER_H

#include <memory>
#include <vector>

#include "graph/WorkTeam.h"
#include "model/Adam.h"
#include "model/CRFModel.h"
#include "model/LBFGS.h"
#include "model/Objective.h"
#include "model/ParallelGradient.h"
#include "model/Prior.h"
#include "model/SampleWorker.h"
#include "model/ProgressSink.h"
#include "model/ScoreSink.h"
#include "model/Scorer.h"
#include "model/TrainExchange.h"
#include "model/TrainOptions.h"

// The training loop over a model's samples: each iteration evaluates every
// sample (value and gradient, then the scoring of its hidden nodes), sums,
// and takes one step of the chosen method, until the value settles, the
// optimiser stops or the iterations run out.
class Trainer {
 public:
  Trainer(CRFModel* model, const TrainOptions& options);

  // One evaluation at the current weights: the summed value of this
  // process's samples, their summed gradient into gradient (num_param
  // entries, zeroed first). Each sample is scored through scores right
  // after its gradient; a failed output stops the walk (see output_failed).
  double CalcGradient(double* gradient, ScoreSink* scores);
  bool output_failed() const { return output_failed_; }
  // The terms of the weights alone, once for the whole objective: takes
  // the prior's value off f and its gradient off gradient (num_param
  // entries); see Prior.
  void AddPrior(double* f, double* gradient) const;

  // Trains the model's weights in place. lead: this process decides and
  // reports (process 0); with an exchange, every process runs the loop and
  // the values are summed over all of them before each step. False when an
  // output failed or the values stopped being finite numbers (reported);
  // otherwise the lead reports why the run ended.
  bool Train(ProgressSink* progress, ScoreSink* scores, TrainExchange* exchange = nullptr, bool lead = true);

 private:
  // The deciding half of an iteration, once f and the gradient of every
  // sample are in: the progress line, the convergence test and the step.
  int Step(double f, int iter, ProgressSink* progress);
  // Moves the weights a step along the gradient divided by norm, its
  // Euclidean norm (not divided when at most 1e-8).
  int GradientStep(double norm);
  double GradientNorm() const;
  int AdamStep(double f, int iter);
  // The decision to stop for reason, or to go on unless iter was the last.
  int Stop(StopReason reason);
  int NextOrLast(int iter);
  // L-BFGS with the tolerance tested between accepted points only.
  int AcceptedLbfgsStep(double f, int iter, ProgressSink* progress);
  // The stop after a failed search of AcceptedLbfgsStep: why, when the
  // search's trial points tell, with unsettled saying whether any of its
  // propagation runs used all their passes; else the optimiser's error.
  int FailedSearchStop(bool unsettled, ProgressSink* progress);
  // Propagation runs of this process's graphs so far that used all their passes.
  long long UnsettledRuns() const;

  // Whether the run evaluates its kept weights once more at the end, and
  // that evaluation (every process takes part, as in the loop).
  bool RescoresKeptWeights() const;
  bool Rescore(ScoreSink* scores, TrainExchange* exchange);
  // How many propagation runs of the whole run (every process's) used all
  // their passes; every process takes part, the lead reports.
  void ReportPassBound(ProgressSink* progress, TrainExchange* exchange, bool lead) const;
  // False, reported to progress, when f or the gradient is not finite.
  bool Finite(double f, int iter, ProgressSink* progress);
  // The stop for what is not finite: reported, the last finite point kept.
  int Diverged(int iter, NotFiniteValue what, ProgressSink* progress);
  // After the loop, on the deciding process: the weights the run keeps.
  void KeepBestWeights();

  CRFModel* model_;
  TrainOptions options_;
  std::unique_ptr<WorkTeam> team_;  // the threads of a lone sample's graph
  SampleWorker worker_;
  ParallelGradient parallel_;
  Prior prior_;
  static constexpr size_t kAdamWindow = 10;

  LBFGS lbfgs_;
  Adam adam_;
  std::vector<double> history_;  // Adam: the values of the iterations so far
  std::vector<double> gradient_;
  std::vector<double> last_finite_;  // gradient method: the last point with finite values
  bool diverged_ = false;
  StopReason stop_reason_ = StopReason::kIterationLimit;  // set by each Step that ends the run
  double previous_ = 0.0;
  long long unsettled_before_ = 0;  // UnsettledRuns before the latest evaluation
  long long search_unsettled_ = 0;  // and before the current line search's first
  bool output_failed_ = false;
};

#endif
