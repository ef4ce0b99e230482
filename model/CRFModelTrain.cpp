#include <cmath>
#include <cstdio>
#include <vector>

#include "model/CRFModel.h"
#include "model/LBFGS.h"
#include "model/TrainExchange.h"

namespace {

// The deciding half of an iteration, once f and the gradient of every sample
// are in: the progress line, the convergence test and the step. Returns
// whether to evaluate again.
int Step(const Config& config, LBFGS& lbfgs, double* weights, int num_param, double* gradient,
         double f, int iter, double& previous) {
  std::printf("[Iter %3d] log-likelihood : %.8lf\n", iter, f);
  std::fflush(stdout);
  if (std::fabs(previous - f) < config.tolerance) return TrainExchange::kStop;
  previous = f;

  // From here on f and the gradient describe the negative log-likelihood.
  f = -f;
  for (int i = 0; i < num_param; ++i) gradient[i] = -gradient[i];
  int status = 0;
  if (config.method == 0) {
    status = lbfgs.Optimize(weights, f, gradient);
    if (status < 0) {
      std::fprintf(stderr, "LBFGS routine encounters an error\n");
      return TrainExchange::kStop;
    }
  } else {
    double norm = 0.0;
    for (int i = 0; i < num_param; ++i) norm += gradient[i] * gradient[i];
    norm = std::sqrt(norm);
    if (norm > 1e-8) {
      for (int i = 0; i < num_param; ++i) gradient[i] /= norm;
    }
    for (int i = 0; i < num_param; ++i) weights[i] -= gradient[i] * config.gradientstep;
    status = 1;
  }
  return status != 0 && iter < config.niter ? TrainExchange::kGoOn : TrainExchange::kStop;
}

}  // namespace

double CRFModel::CalcGradient(double* gradient, int iter) {
  for (int i = 0; i < num_param; ++i) gradient[i] = 0.0;
  double f = 0.0;
  for (int s = 0; s < num_sample; ++s) {
    f += CalcPartialLabeledGradientForSample(train_set->samples[s], &graphs[s], gradient, iter);
    if (output_failed) break;
  }
  return f;
}

bool CRFModel::Train() {
  if (config->proc_id != 0 && exchange == nullptr) return true;
  const bool lead = config->proc_id == 0;
  std::vector<double> gradient(num_param + 1);
  LBFGS lbfgs;
  if (lead && config->method == 0) lbfgs.Init(num_param, 3, config->tolerance, 1e-16);
  double previous = 0.0;
  int iter = 0;
  int decision = TrainExchange::kStop;
  do {
    ++iter;
    double f = CalcGradient(gradient.data(), iter);
    bool ok = !output_failed;
    if (exchange != nullptr) ok = exchange->combine(&f, gradient.data(), num_param, output_failed) && ok;
    decision = TrainExchange::kFailed;
    if (lead && ok) decision = Step(*config, lbfgs, weights, num_param, gradient.data(), f, iter, previous);
    if (exchange != nullptr) decision = exchange->share(weights, num_param, decision);
    if (decision == TrainExchange::kFailed) return false;
  } while (decision == TrainExchange::kGoOn);
  // The optimiser leaves the weights at its next trial point; keep the best
  // point it has evaluated instead.
  if (lead && config->method == 0 && lbfgs.has_best()) {
    for (int i = 0; i < num_param; ++i) weights[i] = lbfgs.best_x()[i];
  }
  if (exchange != nullptr) exchange->share(weights, num_param, TrainExchange::kStop);
  return true;
}
