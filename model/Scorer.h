#ifndef LANTHIX_MODEL_SCORER_H
#define LANTHIX_MODEL_SCORER_H

#include <vector>

#include "data/DataSample.h"
#include "graph/FactorGraph.h"
#include "model/Potentials.h"
#include "model/ScoreSink.h"
#include "model/TrainOptions.h"

// Scores a sample's hidden nodes by max-product decoding with the known
// labels clamped: each hidden node by its normalised belief of the positive
// class (label id 1 unless told otherwise), with the ranking metrics of
// those scores.
class Scorer {
 public:
  explicit Scorer(const Potentials& potentials, int positive_label = 1, ScoreBy score = ScoreBy::kMaxProduct)
      : potentials_(potentials), positive_(positive_label), score_by_(score) {}

  // Decodes the sample in graph (built for it) from its node potentials
  // unaries, runs within limits, and hands the scores to sink as sample
  // index of count. Returns what the sink returns.
  bool ScoreHiddenNodes(const DataSample& sample, const std::vector<double>& unaries, PassLimits limits, int index,
                        int count, FactorGraph* graph, ScoreSink* sink);
  // The same in two steps, for a caller that frees the node potentials in
  // between: the decoding, which reads them, and the scores of the decoded
  // graph handed to sink.
  void Decode(const DataSample& sample, const std::vector<double>& unaries, PassLimits limits,
              FactorGraph* graph) const;
  bool ScoreDecoded(const DataSample& sample, int index, int count, const FactorGraph& graph, ScoreSink* sink);

 private:
  const Potentials& potentials_;
  int positive_;
  ScoreBy score_by_;
  std::vector<double> score_;
  std::vector<double> belief_;  // every variable's beliefs, label by label
};

#endif
