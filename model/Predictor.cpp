/*
 * Turns one sample into labels: plan and node potentials feed the clamped decoding on the graph,
 * whose beliefs are then read back and reduced to one label per node.
 */
#include "model/Predictor.h"

#include <algorithm>
#include <cmath>

#include "model/ClampedDecoder.h"

void Predictor::Predict(const DataSample& sample, int index, PassLimits limits, bool graph_built,
                        FactorGraph* graph, SamplePrediction* result) {
  const int L = potentials_.num_label();
  const int n = sample.num_node;
  plan_.Make(sample, true);
  if (!graph_built) potentials_.BuildGraph(sample, plan_, graph);
  potentials_.NodePotentials(sample, plan_, &unaries_);
  ClampedDecoder::Decode(potentials_, sample, unaries_, limits, score_, graph);
  result->index = index;
  result->num_label = L;
  result->sample = &sample;
  result->predicted.assign(n, -1);
  result->unsound_node = -1;
  // Every node's beliefs from the graph; a known node's are then its label
  // alone.
  result->belief.clear();
  if (L > 0) ClampedDecoder::AllBeliefs(*graph, score_, &result->belief);
  for (int i = 0; i < n; ++i) {
    const DataNode* node = sample.nodes[i];
    // Widened before multiplying, so i * L cannot overflow int on a large sample.
    double* belief = result->belief.data() + static_cast<size_t>(i) * L;
    if (node->label_kind == 0) {
      result->predicted[i] = node->label;
      std::fill(belief, belief + L, 0.0);
      // A known label outside [0, L) leaves its row all zeros.
      if (node->label >= 0 && node->label < L) belief[node->label] = 1.0;
      continue;
    }
    if (L == 0) continue;
    // Once a node is recorded the condition skips later ones, keeping the lowest index.
    for (int y = 0; y < L && result->unsound_node < 0; ++y) {
      if (!std::isfinite(belief[y])) result->unsound_node = i;
    }
    int best = 0;
    // NaN compares false, so a NaN at label 0 keeps best at 0.
    for (int y = 1; y < L; ++y) {
      if (belief[y] > belief[best]) best = y;
    }
    result->predicted[i] = best;
  }
}
