#include "driver/ClusterExchange.h"

#include <cstdio>

#include "driver/Cluster.h"
#include "model/CRFModel.h"
#include "model/ScoreFile.h"

ClusterExchange::ClusterExchange(Cluster* cluster, CRFModel* model) : cluster_(cluster), model_(model) {
  exchange_.combine = [this](double* f, double* gradient, int n, bool failed) {
    return Combine(f, gradient, n, failed);
  };
  exchange_.share = [this](double* weights, int n, int decision) { return Share(weights, n, decision); };
  model_->ranking_capture = &ranking_;
  model_->scores_capture = &scores_;
  model_->exchange = &exchange_;
}

ClusterExchange::~ClusterExchange() {
  model_->ranking_capture = nullptr;
  model_->scores_capture = nullptr;
  model_->exchange = nullptr;
}

bool ClusterExchange::Combine(double* f, double* gradient, int n, bool failed) {
  // One reduction carries the gradient, f and the count of failed processes.
  message_.assign(gradient, gradient + n);
  message_.push_back(*f);
  message_.push_back(failed ? 1.0 : 0.0);
  cluster_->SumToRoot(message_.data(), n + 2);

  std::vector<std::string> rankings;
  cluster_->GatherText(ranking_, &rankings);
  ranking_.clear();
  // Only the last share holds the last sample; "+" marks that it was scored.
  const bool last = cluster_->rank() == cluster_->size() - 1;
  const bool scored = last && model_->num_sample > 0 && !failed;
  std::vector<std::string> scores;
  cluster_->GatherText(scored ? "+" + scores_ : std::string(), &scores);
  if (cluster_->rank() != 0) return true;

  for (int i = 0; i < n; ++i) gradient[i] = message_[i];
  *f = message_[n];
  if (message_[n + 1] != 0.0) return false;
  return Report(rankings, scores.back());
}

bool ClusterExchange::Report(const std::vector<std::string>& rankings, const std::string& last_scores) const {
  if (!last_scores.empty() && !WriteScoreFile(last_scores.substr(1))) return false;
  for (const std::string& text : rankings) std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  return true;
}

int ClusterExchange::Share(double* weights, int n, int decision) {
  message_.assign(weights, weights + n);
  message_.push_back(decision);
  cluster_->Broadcast(message_.data(), n + 1);
  decision = static_cast<int>(message_[n]);
  if (decision != TrainExchange::kFailed) {
    for (int i = 0; i < n; ++i) weights[i] = message_[i];
  }
  return decision;
}
