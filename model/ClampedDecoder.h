#ifndef LANTHIX_MODEL_CLAMPEDDECODER_H
#define LANTHIX_MODEL_CLAMPEDDECODER_H

#include <vector>

#include "data/DataSample.h"
#include "graph/FactorGraph.h"
#include "model/Potentials.h"
#include "model/TrainOptions.h"

// Decoding with the known labels clamped, as the training run's scoring
// stage and the prediction task both decode: by max-product (the default)
// or by clamped sum-product marginals. Whatever the graph computed before,
// the result depends on the weights, the graph's structure and labels, and
// the unaries only.
class ClampedDecoder {
 public:
  // Runs max-product within limits on graph (built for sample) from the
  // sample's node potentials unaries, known labels clamped: the factors
  // send a known variable one-hot messages, and a known variable with a
  // single factor sends it its label only; every other unary is
  // unrestricted. With kMarginal, sum-product runs instead with the unaries
  // clamped as in training: known nodes to their label, hidden ones to
  // their type.
  static void Decode(const Potentials& potentials, const DataSample& sample, const std::vector<double>& unaries,
                     PassLimits limits, ScoreBy score, FactorGraph* graph);
  // After Decode: variable i's max-product values, each divided by their
  // sum (summed in label order), or its marginal, into beliefs[0 .. num_label).
  static void Beliefs(const FactorGraph& graph, int i, ScoreBy score, double* beliefs);
  // Beliefs of every variable, variable i's from beliefs[i * num_label]
  // (computed on the graph's team, if it has one).
  static void AllBeliefs(const FactorGraph& graph, ScoreBy score, std::vector<double>* beliefs);
  // The belief of one label (0 .. num_label - 1) of every variable,
  // variable i's at beliefs[i]: the entries AllBeliefs has there.
  static void AllBeliefsOf(const FactorGraph& graph, ScoreBy score, int label, std::vector<double>* beliefs);
};

#endif
