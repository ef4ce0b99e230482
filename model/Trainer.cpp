#include "model/Trainer.h"

#include <algorithm>
#include <cmath>

#include "model/Adam.h"
#include "model/GradientDescent.h"
#include "model/LBFGS.h"

namespace {

std::unique_ptr<Optimizer> MakeOptimizer(const TrainOptions& options) {
  switch (options.method) {
    case Method::kLbfgs:
      return std::make_unique<LBFGS>(options.lbfgs_memory, options.tolerance, options.stop);
    case Method::kAdam:
      return std::make_unique<Adam>(options.gradientstep, options.tolerance);
    case Method::kGradient:
      break;
  }
  return std::make_unique<GradientDescent>(options.gradientstep, options.tolerance);
}

// The optimisers minimise (see Evaluation): the log-likelihood and its
// gradient turn into their negatives.
void Negate(double* f, double* gradient, int n) {
  *f = -*f;
  for (int i = 0; i < n; ++i) gradient[i] = -gradient[i];
}

}  // namespace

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
      prior_(model->layout, options_),
      optimizer_(MakeOptimizer(options_)) {}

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
  progress->Gradient(iter, gradient_.data(), model_->num_param());
  if (!progress->Iteration(iter, f)) return TrainExchange::kFailed;
  // A value that is not a number never meets the tolerance test, and the
  // first-order methods would step on from it to the last iteration; L-BFGS
  // would give up on it as on a failed search. Each stops here alike.
  if (!Finite(f, iter, progress)) return TrainExchange::kFailed;
  const long long unsettled = UnsettledRuns();
  Evaluation at;
  at.value = f;
  at.gradient = gradient_.data();
  at.unsettled = unsettled > unsettled_before_;
  unsettled_before_ = unsettled;
  Negate(&at.value, at.gradient, model_->num_param());
  const StepResult result = optimizer_->Step(model_->weights, at);
  switch (result.kind) {
    case StepResult::kOverflow:
      return Diverged(iter, result.what, progress);
    case StepResult::kStopped:
      if (result.reason == StopReason::kOptimizerFailed) progress->OptimizerFailed();
      return Stop(result.reason);
    case StepResult::kMoved:
      break;
  }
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

long long Trainer::UnsettledRuns() const {
  long long count = 0;
  for (int s = 0; s < model_->num_sample; ++s) count += model_->graphs[s].unconverged_runs();
  return count;
}

void Trainer::AddPrior(double* f, double* gradient) const { prior_.Add(model_->weights, f, gradient); }

void Trainer::KeepCheckpoints(CheckpointSink* sink, int every) {
  checkpoints_ = sink;
  checkpoint_every_ = every;
}

bool Trainer::ResumeFrom(const TrainingState* state, std::string* why) {
  resumed_ = true;
  if (state == nullptr) return true;
  const int n = model_->num_param();
  if (static_cast<long long>(state->weights.size()) != n) {
    *why = "it holds " + std::to_string(state->weights.size()) + " weights; this model has " + std::to_string(n);
    return false;
  }
  if (state->iteration < 1 || state->runs < 0 || state->unconverged_runs < 0 ||
      state->unconverged_runs > state->runs) {
    *why = "its iteration or propagation counts are out of range";
    return false;
  }
  optimizer_->BeginRun(n);
  if (!optimizer_->Restore(state->optimizer, why)) return false;
  std::copy(state->weights.begin(), state->weights.end(), model_->weights);
  resumed_iteration_ = state->iteration;
  runs_before_ = state->runs;
  unconverged_before_ = state->unconverged_runs;
  return true;
}

void Trainer::CountRuns(TrainExchange* exchange, double counts[2]) const {
  // Counts up to 2^53 travel exactly as doubles.
  counts[0] = counts[1] = 0.0;
  for (int s = 0; s < model_->num_sample; ++s) {
    counts[0] += static_cast<double>(model_->graphs[s].unconverged_runs());
    counts[1] += static_cast<double>(model_->graphs[s].runs());
  }
  if (exchange != nullptr) exchange->sum(counts, 2);
  counts[0] += static_cast<double>(unconverged_before_);
  counts[1] += static_cast<double>(runs_before_);
}

int Trainer::Checkpoint(int iter, TrainExchange* exchange, bool lead) {
  if (checkpoints_ == nullptr || iter % checkpoint_every_ != 0) return TrainExchange::kGoOn;
  double counts[2];
  CountRuns(exchange, counts);
  TrainingState state;
  if (lead) {
    state.iteration = iter;
    state.unconverged_runs = static_cast<long long>(counts[0]);
    state.runs = static_cast<long long>(counts[1]);
    state.weights.assign(model_->weights, model_->weights + model_->num_param());
    optimizer_->Save(&state.optimizer);
  }
  // Only the lead writes; a checkpoint it could not keep fails every process.
  const int decision = checkpoints_->Keep(state) ? TrainExchange::kGoOn : TrainExchange::kFailed;
  return exchange != nullptr ? exchange->share(model_->weights, model_->num_param(), decision) : decision;
}

bool Trainer::Train(ProgressSink* progress, ScoreSink* scores, TrainExchange* exchange, bool lead) {
  if (!lead && exchange == nullptr) return true;
  const int n = model_->num_param();
  gradient_.assign(n + 1, 0.0);
  // A resumed run's optimiser was begun and restored by ResumeFrom; the
  // other processes take the weights it restored.
  if (lead && !resumed_) optimizer_->BeginRun(n);
  if (resumed_ && exchange != nullptr) exchange->share(model_->weights, n, TrainExchange::kGoOn);
  unsettled_before_ = UnsettledRuns();
  int iter = resumed_iteration_;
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
    if (decision == TrainExchange::kGoOn) decision = Checkpoint(iter, exchange, lead);
    if (decision == TrainExchange::kFailed) {
      if (lead) optimizer_->Keep(model_->weights, diverged_);
      return false;
    }
  } while (decision == TrainExchange::kGoOn);
  if (lead) {
    optimizer_->Keep(model_->weights, diverged_);
    progress->Stopped(stop_reason_, iter, options_);
  }
  if (exchange != nullptr) exchange->share(model_->weights, n, TrainExchange::kStop);
  const bool rescored = !optimizer_->RescoresKeptPoint() || Rescore(scores, exchange);
  ReportPassBound(progress, exchange, lead);
  return rescored;
}

void Trainer::ReportPassBound(ProgressSink* progress, TrainExchange* exchange, bool lead) const {
  double counts[2];
  CountRuns(exchange, counts);
  if (lead) progress->PassBound(static_cast<long long>(counts[0]), static_cast<long long>(counts[1]), options_);
}

bool Trainer::Rescore(ScoreSink* scores, TrainExchange* exchange) {
  // The ranking lines and the score file then describe the weights kept.
  const int n = model_->num_param();
  double f = CalcGradient(gradient_.data(), scores);
  bool ok = !output_failed_;
  if (exchange != nullptr) ok = exchange->combine(&f, gradient_.data(), n, output_failed_) && ok;
  return ok;
}
