#ifndef LANTHIX_MODEL_TRAINER_H
#define LANTHIX_MODEL_TRAINER_H

#include <memory>
#include <string>
#include <vector>

#include "graph/WorkTeam.h"
#include "model/CRFModel.h"
#include "model/Objective.h"
#include "model/Optimizer.h"
#include "model/ParallelGradient.h"
#include "model/Prior.h"
#include "model/SampleWorker.h"
#include "model/ProgressSink.h"
#include "model/ScoreSink.h"
#include "model/Scorer.h"
#include "model/TrainExchange.h"
#include "model/TrainOptions.h"
#include "model/TrainingState.h"

// The training loop over a model's samples: each iteration evaluates every
// sample (value and gradient, then the scoring of its hidden nodes), sums,
// adds the prior and hands the result to the chosen method's Optimizer,
// until the optimiser stops or the iterations run out.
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

  // Before Train: hands the state to sink after every `every` iterations
  // that the run goes on from (none after the last). Every process of a
  // run calls it alike.
  void KeepCheckpoints(CheckpointSink* sink, int every);
  // Before Train: the run goes on from state instead of beginning, on the
  // lead; the other processes pass null and take the lead's weights. False,
  // with *why naming what does not fit this model and method.
  bool ResumeFrom(const TrainingState* state, std::string* why);

 private:
  // The deciding half of an iteration, once f and the gradient of every
  // sample are in: the progress line, the test for finite values and the
  // optimiser's step.
  int Step(double f, int iter, ProgressSink* progress);
  // The decision to stop for reason, or to go on unless iter was the last.
  int Stop(StopReason reason);
  int NextOrLast(int iter);
  // Propagation runs of this process's graphs so far that used all their passes.
  long long UnsettledRuns() const;

  // The kept weights evaluated once more at the end (every process takes
  // part, as in the loop).
  bool Rescore(ScoreSink* scores, TrainExchange* exchange);
  // How many propagation runs of the whole run (every process's) used all
  // their passes; every process takes part, the lead reports.
  void ReportPassBound(ProgressSink* progress, TrainExchange* exchange, bool lead) const;
  // False, reported to progress, when f or the gradient is not finite.
  bool Finite(double f, int iter, ProgressSink* progress);
  // The state after iteration iter to the checkpoint sink, when one is due:
  // kFailed when it could not be kept, kGoOn otherwise.
  int Checkpoint(int iter, TrainExchange* exchange, bool lead);
  // Propagation runs of every process so far (lead only), those of a run
  // resumed included: total and those that used every pass.
  void CountRuns(TrainExchange* exchange, double counts[2]) const;
  // The stop for what is not finite: reported, the last finite point kept.
  int Diverged(int iter, NotFiniteValue what, ProgressSink* progress);

  CRFModel* model_;
  TrainOptions options_;
  std::unique_ptr<WorkTeam> team_;  // the threads of a lone sample's graph
  SampleWorker worker_;
  ParallelGradient parallel_;
  Prior prior_;
  std::unique_ptr<Optimizer> optimizer_;  // the method; Started by the deciding process only
  std::vector<double> gradient_;
  bool diverged_ = false;
  StopReason stop_reason_ = StopReason::kIterationLimit;  // set by each Step that ends the run
  long long unsettled_before_ = 0;  // UnsettledRuns before the latest evaluation
  bool output_failed_ = false;
  CheckpointSink* checkpoints_ = nullptr;
  int checkpoint_every_ = 1;
  bool resumed_ = false;
  int resumed_iteration_ = 0;
  // The runs of the processes that came before a resume, counted by the lead.
  long long runs_before_ = 0;
  long long unconverged_before_ = 0;
};

#endif
