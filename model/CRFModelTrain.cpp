/*
 * Fits the weights by repeated passes over the training samples. Each round sums the samples'
 * values and gradients at the current weights, stops once the value settles, and otherwise takes
 * an L-BFGS step or a normalised gradient step. A failed score output ends the run before that
 * round's partial sums reach the weights.
 */
#include <cmath>
#include <cstdio>
#include <vector>

#include "model/CRFModel.h"
#include "model/LBFGS.h"

double CRFModel::CalcGradient(double* gradient, int iter) {
  // The samples add their terms into this buffer, so it must start at zero.
  for (int i = 0; i < num_param; ++i) gradient[i] = 0.0;
  double f = 0.0;
  for (int s = 0; s < num_sample; ++s) {
    f += CalcPartialLabeledGradientForSample(train_set->samples[s], &graphs[s], gradient, iter);
    if (output_failed) break;
  }
  return f;
}

bool CRFModel::Train() {
  if (config->proc_id != 0) return true;
  std::vector<double> gradient(num_param + 1);
  LBFGS lbfgs;
  if (config->method == 0) lbfgs.Init(num_param, 3, config->tolerance, 1e-16);
  double previous = 0.0;
  int status = 0;
  int iter = 0;
  do {
    ++iter;
    double f = CalcGradient(gradient.data(), iter);
    if (output_failed) return false;
    std::printf("[Iter %3d] log-likelihood : %.8lf\n", iter, f);
    std::fflush(stdout);
    if (std::fabs(previous - f) < config->tolerance) break;
    previous = f;

    // From here on f and the gradient describe the negative log-likelihood.
    f = -f;
    for (int i = 0; i < num_param; ++i) gradient[i] = -gradient[i];
    if (config->method == 0) {
      status = lbfgs.Optimize(weights, f, gradient.data());
      if (status < 0) {
        std::fprintf(stderr, "LBFGS routine encounters an error\n");
        break;
      }
    } else {
      double norm = 0.0;
      for (int i = 0; i < num_param; ++i) norm += gradient[i] * gradient[i];
      norm = std::sqrt(norm);
      // A gradient of (3, 4) has norm 5 and becomes (0.6, 0.8), so a gradientstep of 0.1 moves the
      // weights by 0.06 and 0.08. A near-zero norm is not divided by.
      if (norm > 1e-8) {
        for (int i = 0; i < num_param; ++i) gradient[i] /= norm;
      }
      for (int i = 0; i < num_param; ++i) weights[i] -= gradient[i] * config->gradientstep;
      status = 1;
    }
  } while (status != 0 && iter < config->niter);
  // The optimiser leaves the weights at its next trial point; keep the best
  // point it has evaluated instead.
  if (config->method == 0 && lbfgs.has_best()) {
    for (int i = 0; i < num_param; ++i) weights[i] = lbfgs.best_x()[i];
  }
  return true;
}
