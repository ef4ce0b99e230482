#ifndef LANTHIX_MODEL_PREDICTOR_H
#define LANTHIX_MODEL_PREDICTOR_H

#include <vector>

#include "data/DataSample.h"
#include "graph/FactorGraph.h"
#include "model/FactorPlan.h"
#include "model/Potentials.h"
#include "model/TrainOptions.h"

// One sample's decoding for the results table and the report.
struct SamplePrediction {
  int index = 0;  // the sample's place in its file
  int num_label = 0;
  const DataSample* sample = nullptr;
  // Per node: the predicted label, and the normalised belief of every
  // label at [i * num_label + y].
  std::vector<int> predicted;
  std::vector<double> belief;
  // The first hidden node whose beliefs are not all finite numbers (their
  // potentials or messages left the range of a double beyond rescue), or
  // -1: a prediction with such a node is not a result.
  int unsound_node = -1;
};

// Decodes samples as the training run's scoring stage does (known labels
// clamped, max-product, normalised max-product beliefs), so that the same
// weights and graph give the same beliefs to the last bit. A hidden node
// is predicted its label of largest belief (the first on ties); a known
// node keeps its label, with belief 1 there and 0 elsewhere.
class Predictor {
 public:
  explicit Predictor(const Potentials& potentials, ScoreBy score = ScoreBy::kMaxProduct)
      : potentials_(potentials), score_(score) {}

  // Decodes sample in graph, which is built for it when graph_built is
  // false (and reused as it is otherwise), runs within limits, into
  // *result.
  void Predict(const DataSample& sample, int index, PassLimits limits, bool graph_built, FactorGraph* graph,
               SamplePrediction* result);

 private:
  const Potentials& potentials_;
  ScoreBy score_;
  FactorPlan plan_;
  std::vector<double> unaries_;
};

#endif
