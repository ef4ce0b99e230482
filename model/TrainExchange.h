#ifndef LANTHIX_MODEL_TRAINEXCHANGE_H
#define LANTHIX_MODEL_TRAINEXCHANGE_H

#include <functional>

// How Train meets the other processes of a run that share one model, each
// process holding a share of the samples and the same weights. Process 0
// decides; the others follow. Every process calls combine, then share, once
// per evaluation, and share once more after the loop.
class TrainExchange {
 public:
  // What process 0 tells everyone after an evaluation.
  static constexpr int kStop = 0;
  static constexpr int kGoOn = 1;
  static constexpr int kFailed = -1;

  // Called after each evaluation with this process's log-likelihood, its
  // gradient of n entries and whether its evaluation failed. On process 0,
  // f and the gradient become the sums over all processes and the scoring
  // output of every share is reported, in sample order. False on process 0
  // when any process failed or the report could not be made.
  std::function<bool(double* f, double* gradient, int n, bool failed)> combine;
  // Process 0's weights (n entries) and decision replace everyone's; returns
  // the decision. The weights do not travel with kFailed.
  std::function<int(double* weights, int n, int decision)> share;
  // Every process's n values summed into process 0's.
  std::function<void(double* values, int n)> sum;
};

#endif
