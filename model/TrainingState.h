#ifndef LANTHIX_MODEL_TRAININGSTATE_H
#define LANTHIX_MODEL_TRAININGSTATE_H

#include <vector>

#include "model/OptimizerState.h"

// A training run between two evaluations: what the loop needs to go on as
// if it had never stopped, on the process that decides.
struct TrainingState {
  int iteration = 0;             // evaluations done; the next is iteration + 1
  long long runs = 0;            // propagation runs of every process so far
  long long unconverged_runs = 0;  // those of them that used every pass
  std::vector<double> weights;   // the point the next evaluation is at
  OptimizerState optimizer;
};

// Where the training loop hands its state every so many iterations;
// provided by the driver, which writes it out. Every process of a run
// reaches the same calls; only the deciding one's state is whole.
class CheckpointSink {
 public:
  // False when the state could not be kept (already reported); training
  // stops as on a failed output.
  virtual bool Keep(const TrainingState& state) = 0;

 protected:
  ~CheckpointSink() = default;
};

#endif
