#ifndef LANTHIX_MODEL_EVALUATOR_H
#define LANTHIX_MODEL_EVALUATOR_H

#include <vector>

#include "data/DataSet.h"
#include "model/EvaluationSink.h"
#include "model/FactorPlan.h"
#include "model/Potentials.h"

// Evaluation by max-sum decoding, with no label clamped: of a test set read
// through the training dictionaries, and of the training samples
// themselves. Every sample is decoded in a graph of its own, so the
// training graphs are never touched.
class Evaluator {
 public:
  // Nodes decoded right out of total.
  struct Accuracy {
    int correct = 0;
    int total = 0;
  };

  explicit Evaluator(const Potentials& potentials) : potentials_(potentials) {}

  // Decodes each sample with its triangles and hands the result to sink.
  // A node's prediction is its best label of the stored label's type; a
  // test label the training dictionary lacks (-1) is never correct.
  void Evaluate(const DataSet& test_set, int nbpiter, EvaluationSink* sink);
  // Decodes each sample from its nodes and edges only (its triangles left
  // out) and counts the nodes whose best label of all is the stored one.
  std::vector<Accuracy> SelfEvaluate(const DataSet& train_set, int nbpiter);

 private:
  // Builds sample's decoding graph and runs max-sum on it.
  void Decode(const DataSample& sample, bool with_triangles, int nbpiter, FactorGraph* graph);
  // Per-label precision, recall and F1 from the predictions.
  static void Qualities(const DataSample& sample, int num_label, const std::vector<int>& prediction,
                        std::vector<LabelQuality>* labels);

  const Potentials& potentials_;
  FactorPlan plan_;
  std::vector<double> phi_;
};

#endif
