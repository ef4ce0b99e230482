#include "model/Trainer.h"

#include <algorithm>
#include <cmath>

Trainer::Trainer(CRFModel* model, const TrainOptions& options)
    : model_(model),
      options_(options),
      objective_(model->layout, model->weights, model->potentials),
      scorer_(model->potentials, options.positive_label) {}

double Trainer::CalcGradient(double* gradient, ScoreSink* scores) {
  const int num_param = model_->num_param();
  for (int i = 0; i < num_param; ++i) gradient[i] = 0.0;
  // L-BFGS needs the value whose gradient this is: log Z with the known
  // labels clamped minus log Z free, both Bethe estimates.
  const bool bethe_value = options_.method == Method::kLbfgs;
  double f = 0.0;
  const int count = model_->num_sample;
  for (int s = 0; s < count; ++s) {
    const DataSample& sample = *model_->train_set->samples[s];
    FactorGraph* graph = &model_->graphs[s];
    // The three runs share the node potentials; the weights do not change
    // in between.
    model_->potentials.NodePotentials(sample, &phi_);
    f += objective_.PartiallyLabelled(sample, phi_, options_.nbpiter, bethe_value, graph, gradient);
    if (!scorer_.ScoreHiddenNodes(sample, phi_, options_.nbpiter, s, count, graph, scores)) {
      output_failed_ = true;
      break;
    }
  }
  return f;
}

int Trainer::GradientStep() {
  const int n = model_->num_param();
  double* gradient = gradient_.data();
  double norm = 0.0;
  for (int i = 0; i < n; ++i) norm += gradient[i] * gradient[i];
  norm = std::sqrt(norm);
  if (norm > 1e-8) {
    for (int i = 0; i < n; ++i) gradient[i] /= norm;
  }
  for (int i = 0; i < n; ++i) model_->weights[i] -= gradient[i] * options_.gradientstep;
  return 1;
}

bool Trainer::Finite(double f, int iter, ProgressSink* progress) {
  bool gradient_finite = true;
  for (int i = 0; i < model_->num_param() && gradient_finite; ++i) gradient_finite = std::isfinite(gradient_[i]);
  if (std::isfinite(f) && gradient_finite) return true;
  progress->NotFinite(iter, std::isfinite(f));
  diverged_ = true;
  return false;
}

int Trainer::Step(double f, int iter, ProgressSink* progress) {
  if (!progress->Iteration(iter, f)) return TrainExchange::kFailed;
  // A value that is not a number never meets the tolerance test, and the
  // gradient method would step on from it to the last iteration. (L-BFGS
  // refuses such a point itself, with its own message, and keeps its best.)
  const bool gradient_method = options_.method == Method::kGradient;
  if (gradient_method && !Finite(f, iter, progress)) return TrainExchange::kFailed;
  if (std::fabs(previous_ - f) < options_.tolerance) {
    stop_reason_ = StopReason::kConverged;
    return TrainExchange::kStop;
  }
  previous_ = f;
  if (gradient_method) last_finite_.assign(model_->weights, model_->weights + model_->num_param());

  // From here on f and the gradient describe the negative log-likelihood.
  f = -f;
  const int n = model_->num_param();
  for (int i = 0; i < n; ++i) gradient_[i] = -gradient_[i];
  int status = 0;
  if (options_.method == Method::kLbfgs) {
    status = lbfgs_.Optimize(model_->weights, f, gradient_.data());
    if (status < 0) {
      progress->OptimizerFailed();
      stop_reason_ = StopReason::kOptimizerFailed;
      return TrainExchange::kStop;
    }
  } else {
    status = GradientStep();
  }
  if (status == 0) {
    stop_reason_ = StopReason::kGradientSmall;
    return TrainExchange::kStop;
  }
  stop_reason_ = StopReason::kIterationLimit;
  return iter < options_.niter ? TrainExchange::kGoOn : TrainExchange::kStop;
}

bool Trainer::Train(ProgressSink* progress, ScoreSink* scores, TrainExchange* exchange, bool lead) {
  if (!lead && exchange == nullptr) return true;
  const int n = model_->num_param();
  const bool lbfgs = options_.method == Method::kLbfgs;
  gradient_.assign(n + 1, 0.0);
  if (lead && lbfgs) lbfgs_.Init(n, 3, options_.tolerance, 1e-16);
  previous_ = 0.0;
  int iter = 0;
  int decision = TrainExchange::kStop;
  do {
    ++iter;
    double f = CalcGradient(gradient_.data(), scores);
    bool ok = !output_failed_;
    if (exchange != nullptr) ok = exchange->combine(&f, gradient_.data(), n, output_failed_) && ok;
    // f and the gradient are now the whole objective's, on the lead only:
    // terms of the weights alone (a prior) belong here, added once.
    decision = TrainExchange::kFailed;
    if (lead && ok) decision = Step(f, iter, progress);
    if (exchange != nullptr) decision = exchange->share(model_->weights, n, decision);
    if (decision == TrainExchange::kFailed) {
      if (lead) KeepBestWeights();
      return false;
    }
  } while (decision == TrainExchange::kGoOn);
  if (lead) {
    KeepBestWeights();
    progress->Stopped(stop_reason_, iter, options_);
  }
  if (exchange != nullptr) exchange->share(model_->weights, n, TrainExchange::kStop);
  return true;
}

void Trainer::KeepBestWeights() {
  const int n = model_->num_param();
  // The optimiser leaves the weights at its next trial point; keep the best
  // point it has evaluated instead.
  if (options_.method == Method::kLbfgs) {
    if (lbfgs_.has_best()) std::copy(lbfgs_.best_x(), lbfgs_.best_x() + n, model_->weights);
    return;
  }
  // The gradient method ends where it stepped last, unless that point
  // gave no finite value.
  if (diverged_ && !last_finite_.empty()) std::copy(last_finite_.begin(), last_finite_.end(), model_->weights);
}
