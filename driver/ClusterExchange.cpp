/*
 * Joins the processes of a run at each training step through the callbacks it puts into exchange_.
 * Combine sums gradients and objective onto process 0 and gathers the score texts there, which
 * Report then puts out; Share sends process 0's weights and decision back to all. Both use
 * message_ as their buffer and consist of collective calls, so every process must make them in the
 * same order.
 */
#include "driver/ClusterExchange.h"

#include <cstdio>

#include "driver/Cluster.h"
#include "driver/RunFiles.h"
#include "driver/StandardOutput.h"
#include "driver/ScoreFile.h"
#include "driver/ScoreReport.h"

bool ClusterExchange::Collector::Scored(const SampleScores& scores) {
  ranking += FormatRanking(scores);
  // With a count of 5, index 4 is the last sample.
  if (keep_last && scores.index + 1 == scores.count) {
    last_scores = FormatScoreRows(scores);
    has_last = true;
  }
  return true;
}

ClusterExchange::ClusterExchange(Cluster* cluster, RunFiles* held) : cluster_(cluster), held_(held) {
  // The callbacks hold this object's address, so it must stay in place while they are in use.
  exchange_.combine = [this](double* f, double* gradient, int n, bool failed) {
    return Combine(f, gradient, n, failed);
  };
  exchange_.share = [this](double* weights, int n, int decision) { return Share(weights, n, decision); };
  exchange_.sum = [this](double* values, int n) { cluster_->SumToRoot(values, n); };
  // Only the last share holds the run's last sample.
  collector_.keep_last = cluster_->rank() == cluster_->size() - 1;
}

bool ClusterExchange::Combine(double* f, double* gradient, int n, bool failed) {
  // One reduction carries the gradient, f and the count of failed processes.
  message_.assign(gradient, gradient + n);
  // For n = 3 the message has 5 values: the gradient at 0 to 2, f at 3 and the failures at 4.
  message_.push_back(*f);
  message_.push_back(failed ? 1.0 : 0.0);
  cluster_->SumToRoot(message_.data(), n + 2);

  std::vector<std::string> rankings;
  // A failed process takes part in both gathers too, or the others would wait for it.
  cluster_->GatherText(collector_.ranking, &rankings);
  collector_.ranking.clear();
  // "+" marks that the last sample was scored.
  const bool scored = collector_.has_last && !failed;
  std::vector<std::string> scores;
  cluster_->GatherText(scored ? "+" + collector_.last_scores : std::string(), &scores);
  collector_.has_last = false;
  // The others return true even after a failure; they learn the outcome from Share's decision.
  if (cluster_->rank() != 0) return true;

  for (int i = 0; i < n; ++i) gradient[i] = message_[i];
  *f = message_[n];
  if (message_[n + 1] != 0.0) return false;
  // Texts come in rank order, so the last entry is from the one process that keeps last scores.
  return Report(rankings, scores.back());
}

bool ClusterExchange::Report(const std::vector<std::string>& rankings, const std::string& last_scores) const {
  // An empty text means the last sample was not scored; otherwise substr(1) drops the "+".
  if (!last_scores.empty()) {
    if (held_ != nullptr) {
      held_->KeepScores(last_scores.substr(1));
    } else if (!WriteScoreFile(last_scores.substr(1))) {
      return false;
    }
  }
  for (const std::string& text : rankings) std::fputs(text.c_str(), stdout);
  return FlushStandardOutput();
}

int ClusterExchange::Share(double* weights, int n, int decision) {
  message_.assign(weights, weights + n);
  message_.push_back(decision);
  cluster_->Broadcast(message_.data(), n + 1);
  decision = static_cast<int>(message_[n]);
  // On failure the caller's weights stay untouched.
  if (decision != TrainExchange::kFailed) {
    for (int i = 0; i < n; ++i) weights[i] = message_[i];
  }
  return decision;
}
