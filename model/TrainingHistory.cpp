#include "model/TrainingHistory.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/Metrics.h"

TrainingHistory::TrainingHistory(int positive_label, std::vector<std::pair<int, int>> untold, ProgressSink* progress,
                                 ScoreSink* scores, bool beside)
    : positive_(positive_label),
      untold_(std::move(untold)),
      progress_(progress),
      scores_(scores),
      start_(std::chrono::steady_clock::now()),
      beside_(beside) {
  std::sort(untold_.begin(), untold_.end());
  scored_.auroc = scored_.aupr = std::numeric_limits<double>::quiet_NaN();
}

void TrainingHistory::Resume(std::vector<IterationRecord> records) {
  Join();
  records_ = std::move(records);
  // A clock read from a file is trusted only within a few decades.
  const double seconds = records_.empty() ? 0.0 : records_.back().seconds;
  if (!(seconds > 0.0 && seconds < 1e9)) return;
  start_ = std::chrono::steady_clock::now() -
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
               std::chrono::duration<double>(seconds));
}

void TrainingHistory::Gradient(int iter, const double* gradient, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += gradient[i] * gradient[i];
  gradient_norm_ = std::sqrt(sum);
  if (progress_ != nullptr) progress_->Gradient(iter, gradient, n);
}

bool TrainingHistory::Iteration(int iter, double value) {
  IterationRecord record;
  record.hidden = scored_.hidden;
  record.auroc = scored_.auroc;
  record.aupr = scored_.aupr;
  record.iteration = iter;
  record.value = value;
  record.gradient_norm = gradient_norm_;
  record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  records_.push_back(record);
  return progress_ == nullptr || progress_->Iteration(iter, value);
}

void TrainingHistory::OptimizerFailed() {
  end_.optimizer_failed = true;
  if (progress_ != nullptr) progress_->OptimizerFailed();
}

void TrainingHistory::NotFinite(int iter, NotFiniteValue what) {
  end_.ended = end_.not_finite = true;
  end_.what = what;
  end_.iteration = iter;
  if (progress_ != nullptr) progress_->NotFinite(iter, what);
}

void TrainingHistory::Stopped(StopReason reason, int iter, const TrainOptions& options) {
  end_.ended = true;
  end_.reason = reason;
  end_.iteration = iter;
  if (progress_ != nullptr) progress_->Stopped(reason, iter, options);
}

void TrainingHistory::PassBound(long long unconverged, long long runs, const TrainOptions& options) {
  end_.unconverged_runs = unconverged;
  end_.runs = runs;
  if (progress_ != nullptr) progress_->PassBound(unconverged, runs, options);
}

bool TrainingHistory::Scored(const SampleScores& scores) {
  const DataSample& sample = *scores.sample;
  const auto first = std::lower_bound(untold_.begin(), untold_.end(), std::make_pair(scores.index, -1));
  if (TakesScorersAreas(scores, first)) return scores_ == nullptr || scores_->Scored(scores);
  skip_.assign(static_cast<size_t>(sample.num_node), 0);
  for (auto it = first; it != untold_.end() && it->first == scores.index; ++it) skip_[it->second] = 1;
  for (int i = 0; i < sample.num_node; ++i) {
    const DataNode* node = sample.nodes[i];
    if (node->label_kind == 0 || skip_[i]) continue;
    const bool positive = node->label == positive_;
    ranked_.emplace_back(static_cast<float>((*scores.score)[i]), positive ? 1 : 0);
    if (positive) ++positives_;
  }
  if (scores.index + 1 == scores.count) CloseEvaluation();
  return scores_ == nullptr || scores_->Scored(scores);
}

bool TrainingHistory::TakesScorersAreas(const SampleScores& scores,
                                        std::vector<std::pair<int, int>>::const_iterator first_untold) {
  // The scorer ranked the very list this would: every hidden node of the
  // evaluation's one sample, none untold, with this positive label. Its
  // areas are then these, and the list need not be made and sorted again.
  if (scores.count != 1 || scores.positive != positive_ || !ranked_.empty()) return false;
  if (first_untold != untold_.end() && first_untold->first == scores.index) return false;
  long long hidden = 0;
  for (const DataNode* node : scores.sample->nodes) hidden += node->label_kind != 0 ? 1 : 0;
  // Without a hidden node the areas are NaN here, whatever the scorer took.
  if (hidden == 0) return false;
  Join();
  scored_.hidden = hidden;
  scored_.auroc = scores.auroc;
  scored_.aupr = scores.aupr;
  return true;
}

TrainingHistory::Areas TrainingHistory::AreasOf(std::vector<std::pair<float, int>> ranked, unsigned int positives) {
  Areas areas;
  areas.hidden = static_cast<long long>(ranked.size());
  // As the ranking lines: NaN when the nodes lack a class; without any
  // node there is nothing to rank.
  areas.auroc = areas.aupr = std::numeric_limits<double>::quiet_NaN();
  if (ranked.empty()) return areas;
  SortForRanking(&ranked);
  areas.auroc = auroc(ranked);
  areas.aupr = auprc(std::move(ranked), positives);
  return areas;
}

void TrainingHistory::CloseEvaluation() {
  if (!beside_) {
    scored_ = AreasOf(std::move(ranked_), positives_);
  } else {
    Join();
    scored_ = Areas();
    scored_.hidden = static_cast<long long>(ranked_.size());
    scored_.auroc = scored_.aupr = std::numeric_limits<double>::quiet_NaN();
    // The evaluation's record comes with the next Iteration.
    job_record_ = records_.size();
    job_ = std::thread([this, ranked = std::move(ranked_), positives = positives_]() mutable {
      job_areas_ = AreasOf(std::move(ranked), positives);
    });
  }
  ranked_ = {};
  positives_ = 0;
}

void TrainingHistory::Join() {
  if (!job_.joinable()) return;
  job_.join();
  // Before its Iteration the evaluation's areas wait for their record (an
  // evaluation without one, the kept point scored once more, keeps them).
  if (job_record_ >= records_.size()) {
    scored_.auroc = job_areas_.auroc;
    scored_.aupr = job_areas_.aupr;
    return;
  }
  records_[job_record_].auroc = job_areas_.auroc;
  records_[job_record_].aupr = job_areas_.aupr;
}
