#ifndef LANTHIX_MODEL_CLAMPEDDECODER_H
#define LANTHIX_MODEL_CLAMPEDDECODER_H

#include <vector>

#include "data/DataSample.h"
#include "graph/FactorGraph.h"
#include "model/Potentials.h"

// Max-sum decoding with the known labels clamped, as the training run's
// scoring stage and the prediction task both decode: whatever the graph
// computed before, the result depends on the weights, the graph's
// structure and labels, and phi only.
class ClampedDecoder {
 public:
  // Runs max-sum on graph (built for sample) from the sample's node
  // potentials phi, known labels clamped: the factors send a known variable
  // one-hot messages, and a known variable with a single factor sends it
  // its label only; every other unary is unrestricted.
  static void Decode(const Potentials& potentials, const DataSample& sample, const std::vector<double>& phi,
                     int nbpiter, FactorGraph* graph);
  // After Decode: variable i's max-product values, each divided by their
  // sum (summed in label order), into beliefs[0 .. num_label).
  static void Beliefs(const FactorGraph& graph, int i, double* beliefs);
};

#endif
