#include "model/ClampedDecoder.h"

#include <algorithm>

void ClampedDecoder::Decode(const Potentials& potentials, const DataSample& sample,
                            const std::vector<double>& unaries, PassLimits limits, ScoreBy score, FactorGraph* graph) {
  if (score == ScoreBy::kMarginal) {
    graph->ResetToUniform();
    potentials.SetClampedUnaries(sample, unaries, graph);
    graph->Propagate(PropagationKind::kSumProduct, limits, true);
    graph->ComputeMarginals();
    return;
  }
  graph->ResetToUniform();
  potentials.SetUnaries(unaries, graph);
  // A known variable hears one-hot messages from its factors, and passes
  // its label on through the messages of the others; one with a single
  // factor has no other, and would send its unary alone. Its label only,
  // then.
  const int L = potentials.num_label();
  graph->ShareOut(static_cast<size_t>(sample.num_node), [&](int, size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) {
      const int i = static_cast<int>(k);
      const DataNode* node = sample.nodes[i];
      if (node->label_kind != 0 || node->label < 0 || node->label >= L) continue;
      double* unary = graph->Unary(i);
      if (graph->Degree(i) == 1) {
        for (int y = 0; y < L; ++y) {
          if (y != node->label) unary[y] = 0.0;
        }
      }
      // The one-hot messages of its factors leave the node its label
      // alone: its potential must not be 0 there.
      Potentials::KeepKnownLabel(node->label, L, unary);
    }
  });
  graph->Propagate(PropagationKind::kMaxProduct, limits, true);
}

void ClampedDecoder::AllBeliefs(const FactorGraph& graph, ScoreBy score, std::vector<double>* beliefs) {
  const size_t L = static_cast<size_t>(graph.label_count());
  beliefs->resize(static_cast<size_t>(graph.variable_count()) * L);
  if (score == ScoreBy::kMaxProduct) {
    graph.AllMaxProductBeliefs(beliefs->data());
    return;
  }
  for (int i = 0; i < graph.variable_count(); ++i) {
    std::copy(graph.Marginal(i), graph.Marginal(i) + L, beliefs->data() + i * L);
  }
}

void ClampedDecoder::AllBeliefsOf(const FactorGraph& graph, ScoreBy score, int label,
                                  std::vector<double>* beliefs) {
  beliefs->resize(static_cast<size_t>(graph.variable_count()));
  if (score == ScoreBy::kMaxProduct) {
    graph.AllMaxProductBeliefsOf(label, beliefs->data());
    return;
  }
  for (int i = 0; i < graph.variable_count(); ++i) (*beliefs)[i] = graph.Marginal(i)[label];
}

void ClampedDecoder::Beliefs(const FactorGraph& graph, int i, ScoreBy score, double* beliefs) {
  if (score == ScoreBy::kMaxProduct) {
    graph.MaxProductBeliefs(i, beliefs);
    return;
  }
  const double* marginal = graph.Marginal(i);
  std::copy(marginal, marginal + graph.label_count(), beliefs);
}
