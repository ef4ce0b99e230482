#ifndef LANTHIX_MODEL_TRAININGHISTORY_H
#define LANTHIX_MODEL_TRAININGHISTORY_H

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "model/ProgressSink.h"
#include "model/ScoreSink.h"

// One evaluation of a training run, as TrainingHistory records it.
struct IterationRecord {
  int iteration = 0;           // counted from 1 (evaluations, with L-BFGS)
  double value = 0.0;          // the log-likelihood, the prior's terms taken off
  double gradient_norm = 0.0;  // the Euclidean norm of its gradient
  double seconds = 0.0;        // since the history was made
  // The hidden nodes of told truth scored in this evaluation, over every
  // sample together, and the areas of the positive label's belief over
  // them (as the ranking lines compute them for a sample); NaN when
  // undefined (no such node, or all of one class).
  long long hidden = 0;
  double auroc = 0.0;
  double aupr = 0.0;
};

// How a training run ended, once it has.
struct TrainingEnd {
  bool ended = false;
  bool not_finite = false;  // NotFinite: what stopped being finite, at iteration
  NotFiniteValue what = NotFiniteValue::kValue;
  StopReason reason = StopReason::kIterationLimit;  // Stopped, when not not_finite
  bool optimizer_failed = false;
  int iteration = 0;
  long long unconverged_runs = 0;  // PassBound: propagation runs that used every pass
  long long runs = 0;
};

// The record of a training run, evaluation by evaluation, taken from the
// sinks the trainer reports to: it is both, and hands every call on to the
// sinks given (the console's, say), if any. It knows nothing of where the
// records go; the Python module reads them, a log can write them.
//
// The areas of every sample together are ranked in one list, on the
// thread that hands the scores on. A training on several threads has that
// thread wait for its workers, which would wait for it in turn: with
// beside, each evaluation's areas are computed on a thread of their own
// while the next evaluation runs, and join their record later.
class TrainingHistory final : public ProgressSink, public ScoreSink {
 public:
  // positive_label: the label the areas count as positive. untold: the
  // hidden nodes (sample, node) whose truth is not told, which the areas
  // leave out.
  explicit TrainingHistory(int positive_label, std::vector<std::pair<int, int>> untold = {},
                           ProgressSink* progress = nullptr, ScoreSink* scores = nullptr, bool beside = false);
  TrainingHistory(const TrainingHistory&) = delete;
  TrainingHistory& operator=(const TrainingHistory&) = delete;
  ~TrainingHistory() { Join(); }

  // Every record so far, with its areas (waits for those still computed).
  const std::vector<IterationRecord>& records() {
    Join();
    return records_;
  }
  const TrainingEnd& end() const { return end_; }
  // Before the run: the records of the run this one resumes, whose clock
  // this one's seconds go on from.
  void Resume(std::vector<IterationRecord> records);

  bool Iteration(int iter, double value) override;
  void Gradient(int iter, const double* gradient, int n) override;
  void OptimizerFailed() override;
  void NotFinite(int iter, NotFiniteValue what) override;
  void Stopped(StopReason reason, int iter, const TrainOptions& options) override;
  void PassBound(long long unconverged, long long runs, const TrainOptions& options) override;
  bool Scored(const SampleScores& scores) override;
  // Those of the sink given, if any: the history's own are of every sample together.
  bool NeedsAreas() const override { return scores_ != nullptr && scores_->NeedsAreas(); }
  bool NeedsBeliefs() const override { return scores_ != nullptr && scores_->NeedsBeliefs(); }

 private:
  struct Areas {
    long long hidden = 0;
    double auroc = 0.0;
    double aupr = 0.0;
  };
  static Areas AreasOf(std::vector<std::pair<float, int>> ranked, unsigned int positives);
  // Takes the scorer's areas for the evaluation when they are those of the
  // list this would rank (see the .cpp); first_untold: the first untold
  // node of the sample or after.
  bool TakesScorersAreas(const SampleScores& scores,
                         std::vector<std::pair<int, int>>::const_iterator first_untold);
  // The areas of the evaluation whose last sample was just scored.
  void CloseEvaluation();
  // The areas computed beside, into their record.
  void Join();

  int positive_;
  std::vector<std::pair<int, int>> untold_;  // sorted
  ProgressSink* progress_;
  ScoreSink* scores_;
  std::chrono::steady_clock::time_point start_;
  std::vector<IterationRecord> records_;
  TrainingEnd end_;
  double gradient_norm_ = 0.0;
  std::vector<std::pair<float, int>> ranked_;  // this evaluation's so far
  unsigned int positives_ = 0;
  Areas scored_;  // the areas of the latest evaluation scored (its count only, beside)
  std::vector<char> skip_;  // scratch: the untold nodes of a sample
  bool beside_;
  std::thread job_;  // the areas of an evaluation, computed beside
  Areas job_areas_;
  size_t job_record_ = 0;  // the record they belong to
};

#endif
