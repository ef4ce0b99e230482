#include "model/Trainer.h"

#include <algorithm>
#include <cmath>

Trainer::Trainer(CRFModel* model, const TrainOptions& options)
    : model_(model),
      options_(options),
      // Several samples share the threads out among themselves; a lone
      // sample's graph takes all that help.
      team_(model->num_sample == 1 && WorkTeam::SizeFor(options.nthreads) > 1
                ? std::make_unique<WorkTeam>(WorkTeam::Useful(WorkTeam::SizeFor(options.nthreads)))
                : nullptr),
      worker_(model, options_, team_.get()),
      parallel_(model, options_, WorkTeam::SizeFor(options.nthreads)),
      prior_(model->layout, options_) {}

double Trainer::CalcGradient(double* gradient, ScoreSink* scores) {
  const int count = model_->num_sample;
  // The count asked for, not the threads started, chooses how the sum is
  // cut: on one core a count above 1 still gives the blocks' bytes.
  if (WorkTeam::SizeFor(options_.nthreads) > 1 && count > 1) {
    bool scored = true;
    const double f = parallel_.Calc(gradient, scores, &scored);
    output_failed_ = output_failed_ || !scored;
    return f;
  }
  const int num_param = model_->num_param();
  for (int i = 0; i < num_param; ++i) gradient[i] = 0.0;
  double f = 0.0;
  for (int s = 0; s < count; ++s) {
    bool scored = true;
    f += worker_.Evaluate(s, count, gradient, scores, &scored);
    if (!scored) {
      output_failed_ = true;
      break;
    }
  }
  return f;
}

double Trainer::GradientNorm() const {
  const int n = model_->num_param();
  const double* gradient = gradient_.data();
  double norm = 0.0;
  for (int i = 0; i < n; ++i) norm += gradient[i] * gradient[i];
  return std::sqrt(norm);
}

int Trainer::GradientStep(double norm) {
  const int n = model_->num_param();
  double* gradient = gradient_.data();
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
  Diverged(iter, std::isfinite(f) ? NotFiniteValue::kGradient : NotFiniteValue::kValue, progress);
  return false;
}

int Trainer::Diverged(int iter, NotFiniteValue what, ProgressSink* progress) {
  progress->NotFinite(iter, what);
  diverged_ = true;
  return TrainExchange::kFailed;
}

int Trainer::Step(double f, int iter, ProgressSink* progress) {
  if (!progress->Iteration(iter, f)) return TrainExchange::kFailed;
  // A value that is not a number never meets the tolerance test, and the
  // first-order methods would step on from it to the last iteration; L-BFGS
  // would give up on it as on a failed search. Each stops here alike.
  const Method method = options_.method;
  if (!Finite(f, iter, progress)) return TrainExchange::kFailed;
  if (method == Method::kAdam) return AdamStep(f, iter);
  if (method == Method::kLbfgs && options_.stop == StopTest::kAccepted) return AcceptedLbfgsStep(f, iter, progress);
  if (std::fabs(previous_ - f) < options_.tolerance) return Stop(StopReason::kConverged);
  previous_ = f;
  if (method == Method::kGradient) last_finite_.assign(model_->weights, model_->weights + model_->num_param());

  // From here on f and the gradient describe the negative log-likelihood.
  f = -f;
  const int n = model_->num_param();
  for (int i = 0; i < n; ++i) gradient_[i] = -gradient_[i];
  int status = 0;
  if (method == Method::kLbfgs) {
    status = lbfgs_.Optimize(model_->weights, f, gradient_.data());
    if (status < 0) {
      progress->OptimizerFailed();
      return Stop(StopReason::kOptimizerFailed);
    }
  } else {
    // Finite entries whose squares overflow give an infinite norm, and the
    // gradient divided by it would be 0 in every weight: the value would
    // repeat and pass for converged. Such a gradient comes of attribute
    // values beyond about 1e150, which a step of -gradientstep turns into
    // scores whose rounding alone exceeds any tolerance: the run stops and
    // says why rather than take a step of a scale it cannot learn from.
    const double norm = GradientNorm();
    if (!std::isfinite(norm)) return Diverged(iter, NotFiniteValue::kGradientNorm, progress);
    status = GradientStep(norm);
  }
  if (status == 0) return Stop(StopReason::kGradientSmall);
  return NextOrLast(iter);
}

int Trainer::Stop(StopReason reason) {
  stop_reason_ = reason;
  return TrainExchange::kStop;
}

int Trainer::NextOrLast(int iter) {
  stop_reason_ = StopReason::kIterationLimit;
  return iter < options_.niter ? TrainExchange::kGoOn : TrainExchange::kStop;
}

int Trainer::AdamStep(double f, int iter) {
  // Adam's steps are noisy: the change is taken over ten iterations.
  history_.push_back(f);
  const size_t t = history_.size();
  if (t > kAdamWindow && std::fabs(f - history_[t - 1 - kAdamWindow]) < options_.tolerance) {
    return Stop(StopReason::kConverged);
  }
  last_finite_.assign(model_->weights, model_->weights + model_->num_param());
  const int n = model_->num_param();
  for (int i = 0; i < n; ++i) gradient_[i] = -gradient_[i];
  adam_.Step(model_->weights, gradient_.data());
  return NextOrLast(iter);
}

int Trainer::AcceptedLbfgsStep(double f, int iter, ProgressSink* progress) {
  const int n = model_->num_param();
  for (int i = 0; i < n; ++i) gradient_[i] = -gradient_[i];
  const int accepted = lbfgs_.num_iter();
  const int status = lbfgs_.Optimize(model_->weights, -f, gradient_.data());
  const long long unsettled = UnsettledRuns();
  const long long before = unsettled_before_;
  unsettled_before_ = unsettled;
  if (status < 0) return FailedSearchStop(unsettled > search_unsettled_, progress);
  if (status == LBFGS::kConverged) return Stop(StopReason::kGradientSmall);
  // The first point, and each point the line search accepts, is compared
  // with the accepted point before it; trial points are not. Either starts
  // a line search, whose runs count from before this evaluation.
  if (iter == 1 || lbfgs_.num_iter() > accepted) {
    search_unsettled_ = before;
    if (iter > 1 && std::fabs(previous_ - f) < options_.tolerance) return Stop(StopReason::kConverged);
    previous_ = f;
  }
  return NextOrLast(iter);
}

int Trainer::FailedSearchStop(bool unsettled, ProgressSink* progress) {
  // Loopy propagation's gradient is the derivative of the printed value
  // only at a settled fixed point; where messages stop at the pass bound,
  // or settle on another fixed point a little further along, the two
  // disagree and no step meets the line search's tests. What the user can
  // do about it depends on which.
  switch (lbfgs_.search_failure()) {
    case LBFGS::SearchFailure::kSlopeMismatch:
      return Stop(unsettled ? StopReason::kSearchUnsettled : StopReason::kSearchMismatch);
    case LBFGS::SearchFailure::kFlat:
      return Stop(StopReason::kSearchFlat);
    case LBFGS::SearchFailure::kNone:
    case LBFGS::SearchFailure::kUnexplained:
      break;
  }
  progress->OptimizerFailed();
  return Stop(StopReason::kOptimizerFailed);
}

long long Trainer::UnsettledRuns() const {
  long long count = 0;
  for (int s = 0; s < model_->num_sample; ++s) count += model_->graphs[s].unconverged_runs();
  return count;
}

void Trainer::AddPrior(double* f, double* gradient) const { prior_.Add(model_->weights, f, gradient); }

bool Trainer::Train(ProgressSink* progress, ScoreSink* scores, TrainExchange* exchange, bool lead) {
  if (!lead && exchange == nullptr) return true;
  const int n = model_->num_param();
  const bool lbfgs = options_.method == Method::kLbfgs;
  gradient_.assign(n + 1, 0.0);
  if (lead && lbfgs) lbfgs_.Init(n, 3, options_.tolerance, 1e-16);
  if (lead && options_.method == Method::kAdam) adam_.Init(n, options_.gradientstep);
  previous_ = 0.0;
  unsettled_before_ = UnsettledRuns();
  search_unsettled_ = unsettled_before_;
  history_.clear();
  int iter = 0;
  int decision = TrainExchange::kStop;
  do {
    ++iter;
    double f = CalcGradient(gradient_.data(), scores);
    bool ok = !output_failed_;
    if (exchange != nullptr) ok = exchange->combine(&f, gradient_.data(), n, output_failed_) && ok;
    // f and the gradient are now the whole objective's, on the lead only:
    // the terms of the weights alone are added here, once.
    if (lead && ok && prior_.active()) AddPrior(&f, gradient_.data());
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
  const bool rescored = !RescoresKeptWeights() || Rescore(scores, exchange);
  ReportPassBound(progress, exchange, lead);
  return rescored;
}

void Trainer::ReportPassBound(ProgressSink* progress, TrainExchange* exchange, bool lead) const {
  // Counts up to 2^53 travel exactly as doubles.
  double counts[2] = {0.0, 0.0};
  for (int s = 0; s < model_->num_sample; ++s) {
    counts[0] += static_cast<double>(model_->graphs[s].unconverged_runs());
    counts[1] += static_cast<double>(model_->graphs[s].runs());
  }
  if (exchange != nullptr) exchange->sum(counts, 2);
  if (lead) progress->PassBound(static_cast<long long>(counts[0]), static_cast<long long>(counts[1]), options_);
}

bool Trainer::RescoresKeptWeights() const {
  return options_.method == Method::kLbfgs && options_.stop == StopTest::kAccepted;
}

bool Trainer::Rescore(ScoreSink* scores, TrainExchange* exchange) {
  // The ranking lines and the score file then describe the weights kept.
  const int n = model_->num_param();
  double f = CalcGradient(gradient_.data(), scores);
  bool ok = !output_failed_;
  if (exchange != nullptr) ok = exchange->combine(&f, gradient_.data(), n, output_failed_) && ok;
  return ok;
}

void Trainer::KeepBestWeights() {
  const int n = model_->num_param();
  // The optimiser leaves the weights at its next trial point; keep the best
  // point it has evaluated instead.
  if (options_.method == Method::kLbfgs) {
    if (lbfgs_.has_best()) std::copy(lbfgs_.best_x(), lbfgs_.best_x() + n, model_->weights);
    return;
  }
  // The first-order methods end where they stepped last, unless that point
  // gave no finite value.
  if (diverged_ && !last_finite_.empty()) std::copy(last_finite_.begin(), last_finite_.end(), model_->weights);
}
