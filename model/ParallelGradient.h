#ifndef LANTHIX_MODEL_PARALLELGRADIENT_H
#define LANTHIX_MODEL_PARALLELGRADIENT_H

#include <memory>
#include <vector>

#include "graph/WorkTeam.h"
#include "model/CRFModel.h"
#include "model/ScoreSink.h"
#include "model/TrainOptions.h"

// One evaluation of every training sample on several threads. The samples
// are cut into a fixed number of consecutive blocks, whatever the thread
// count; each block sums its samples' values and gradients in sample order,
// and the blocks are summed, and their scores handed on, in block order. So
// the result and the order of the scoring output do not depend on how many
// threads there are (they differ from the one-thread sum, which is one
// block, by rounding only). With fewer blocks than threads, each worker
// takes a team for its samples' graphs, which changes no result. Threads
// beyond the cores are not started: that changes no result either.
class ParallelGradient {
 public:
  static constexpr int kBlocks = 64;

  ParallelGradient(CRFModel* model, const TrainOptions& options, int num_threads)
      : model_(model), options_(options), num_threads_(num_threads) {}

  // As Trainer::CalcGradient: the summed value, the summed gradient into
  // gradient (zeroed first); false in *scored when the sink failed, and
  // then the samples after the failing one are neither scored nor counted.
  double Calc(double* gradient, ScoreSink* scores, bool* scored);

 private:
  CRFModel* model_;
  const TrainOptions& options_;
  int num_threads_;
  std::vector<std::unique_ptr<WorkTeam>> teams_;  // one per worker, or none
};

#endif
