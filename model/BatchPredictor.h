#ifndef LANTHIX_MODEL_BATCHPREDICTOR_H
#define LANTHIX_MODEL_BATCHPREDICTOR_H

#include <vector>

#include "data/DataSample.h"
#include "graph/FactorGraph.h"
#include "model/Potentials.h"
#include "model/PredictionSink.h"
#include "model/TrainOptions.h"

// The prediction of a set of samples, as the results table of -pred and
// -scorefile and the Python module take it: each sample decoded in turn
// (see Predictor), a large one's graph sharing its runs out among a team
// of threads, with the same results as alone.
class BatchPredictor {
 public:
  enum class Outcome {
    kDone,
    kUnsound,     // a hidden node's beliefs are not finite numbers (unsound_sample(), unsound_node())
    kSinkFailed,  // the sink returned false
  };

  // nthreads: the threads of each large graph (0: every core).
  BatchPredictor(const Potentials& potentials, ScoreBy score, PassLimits limits, int nthreads)
      : potentials_(potentials), score_(score), limits_(limits), nthreads_(nthreads) {}

  // Decodes samples in order into sink. graphs: one per sample, already
  // built for it (the training run's), or null to build each in turn. A
  // prediction with an unsound node is not handed on: the walk stops there.
  Outcome Run(const std::vector<DataSample*>& samples, FactorGraph* graphs, PredictionSink* sink);

  int unsound_sample() const { return unsound_sample_; }
  int unsound_node() const { return unsound_node_; }

 private:
  const Potentials& potentials_;
  ScoreBy score_;
  PassLimits limits_;
  int nthreads_;
  int unsound_sample_ = -1;
  int unsound_node_ = -1;
};

#endif
