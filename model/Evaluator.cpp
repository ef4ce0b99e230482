/*
 * Decodes samples by max-product propagation with no label clamped and compares the best labels
 * with the stored ones. Both evaluations build a fresh graph per sample through Decode, which
 * overwrites one shared plan and potential buffer, so calls on one instance must not overlap. One
 * path hands beliefs and per-label quality to a sink; the other only counts hits.
 */
#include "model/Evaluator.h"

#include "graph/FactorGraph.h"
#include "model/LabelType.h"
#include "model/TrainOptions.h"

void Evaluator::Decode(const DataSample& sample, bool with_triangles, int nbpiter, FactorGraph* graph) {
  // The plan must be made first: the graph and the node potentials are both built from it.
  plan_.Make(sample, with_triangles);
  potentials_.BuildGraph(sample, plan_, graph);
  graph->ResetToUniform();
  potentials_.NodePotentials(sample, plan_, &phi_);
  potentials_.SetUnaries(phi_, graph);
  graph->Propagate(PropagationKind::kMaxProduct, {nbpiter, TrainOptions{}.bp_tolerance}, false);
}

void Evaluator::Qualities(const DataSample& sample, int L, const std::vector<int>& prediction,
                          std::vector<LabelQuality>* labels) {
  // The confusion table is indexed (prediction, truth). A test label the
  // training dictionary lacks (-1) has no row or column.
  std::vector<int> confusion(static_cast<size_t>(L) * L, 0);
  for (int i = 0; i < sample.num_node; ++i) {
    const int truth = sample.nodes[i]->label;
    // A node skipped here counts towards neither precision nor recall of any label.
    if (truth >= 0 && prediction[i] >= 0) ++confusion[prediction[i] * L + truth];
  }
  labels->assign(L, LabelQuality());
  for (int y = 0; y < L; ++y) {
    int predicted = 0, actual = 0;
    for (int k = 0; k < L; ++k) {
      predicted += confusion[y * L + k];
      actual += confusion[k * L + y];
    }
    // Held as a double so the divisions below do not truncate: 3 hits with 4 predicted and 6
    // actual give precision 0.75, recall 0.5 and F1 0.6.
    const double hit = confusion[y * L + y];
    LabelQuality& q = (*labels)[y];
    q.precision = hit / predicted;
    q.recall = hit / actual;
    q.f1 = 2 * q.precision * q.recall / (q.precision + q.recall);
  }
}

void Evaluator::Evaluate(const DataSet& test_set, int nbpiter, EvaluationSink* sink) {
  const int L = potentials_.num_label();
  std::vector<int> prediction;
  std::vector<double> belief;
  std::vector<double> products(L);
  std::vector<LabelQuality> labels;
  for (const DataSample* sample : test_set.samples) {
    const int n = sample->num_node;
    FactorGraph graph;
    Decode(*sample, true, nbpiter, &graph);
    prediction.assign(n, -1);
    belief.assign(static_cast<size_t>(L) * n, 0.0);
    int correct = 0;
    for (int i = 0; i < n; ++i) {
      const int truth = sample->nodes[i]->label;
      graph.MaxProducts(i, products.data());
      double sum = 0.0;
      int best = -1;
      for (int y = 0; y < L; ++y) {
        // Beliefs are stored label by label: with 3 nodes, label 1 of node 2 sits at index 5.
        double& b = belief[static_cast<size_t>(y) * n + i];
        b = products[y];
        sum += b;
        // The sum above already includes labels of other types, so beliefs are normalised over all
        // labels although the prediction cannot be one of these.
        if (!same_type_label(L, y, truth)) continue;
        // The strict comparison leaves a tie with the lower label id.
        if (best < 0 || b > belief[static_cast<size_t>(best) * n + i]) best = y;
      }
      prediction[i] = best;
      for (int y = 0; y < L; ++y) belief[static_cast<size_t>(y) * n + i] /= sum;
      if (best == truth) ++correct;
    }
    Qualities(*sample, L, prediction, &labels);
    SampleEvaluation evaluation;
    evaluation.sample = sample;
    evaluation.num_label = L;
    evaluation.correct = correct;
    evaluation.prediction = &prediction;
    evaluation.belief = &belief;
    evaluation.labels = &labels;
    // The evaluation points into buffers the next sample overwrites, so a sink must copy whatever
    // it keeps beyond this call.
    sink->Evaluated(evaluation);
  }
}

std::vector<Evaluator::Accuracy> Evaluator::SelfEvaluate(const DataSet& train_set, int nbpiter) {
  const int L = potentials_.num_label();
  std::vector<Accuracy> result;
  for (const DataSample* sample : train_set.samples) {
    FactorGraph graph;
    Decode(*sample, false, nbpiter, &graph);
    Accuracy accuracy;
    std::vector<double> products(L);
    for (int i = 0; i < sample->num_node; ++i) {
      graph.MaxProducts(i, products.data());
      int best = 0;
      for (int y = 1; y < L; ++y) {
        if (products[y] > products[best]) best = y;
      }
      if (best == sample->nodes[i]->label) ++accuracy.correct;
    }
    accuracy.total = sample->num_node;
    result.push_back(accuracy);
  }
  return result;
}
