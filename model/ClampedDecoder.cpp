#include "model/ClampedDecoder.h"

#include <algorithm>

void ClampedDecoder::Decode(const Potentials& potentials, const DataSample& sample, const std::vector<double>& phi,
                            int nbpiter, ScoreBy score, FactorGraph* graph) {
  if (score == ScoreBy::kMarginal) {
    graph->SetConditioned(true);
    graph->ClearDataForSumProduct();
    potentials.SetClampedUnaries(sample, phi, graph);
    graph->BeliefPropagation(nbpiter);
    graph->CalculateMarginal();
    return;
  }
  graph->ClearDataForMaxSum();
  graph->SetConditioned(true);
  potentials.SetUnaries(phi, graph);
  // A known variable hears one-hot messages from its factors, and passes
  // its label on through the messages of the others; one with a single
  // factor has no other, and would send its unary alone. Its label only,
  // then.
  const int L = potentials.num_label();
  for (int i = 0; i < sample.num_node; ++i) {
    const DataNode* node = sample.nodes[i];
    if (node->label_kind != 0 || node->label < 0 || node->label >= L) continue;
    double* unary = graph->Unary(i);
    if (graph->Degree(i) == 1) {
      for (int y = 0; y < L; ++y) {
        if (y != node->label) unary[y] = 0.0;
      }
    }
    // The one-hot messages of its factors leave the node its label alone:
    // its potential must not be 0 there.
    Potentials::KeepKnownLabel(node->label, L, unary);
  }
  graph->MaxSumPropagation(nbpiter);
}

void ClampedDecoder::AllBeliefs(const FactorGraph& graph, ScoreBy score, std::vector<double>* beliefs) {
  const size_t L = static_cast<size_t>(graph.num_label);
  beliefs->resize(static_cast<size_t>(graph.num_var) * L);
  if (score == ScoreBy::kMaxProduct) {
    graph.AllBeliefs(beliefs->data());
    return;
  }
  for (int i = 0; i < graph.num_var; ++i) std::copy(graph.Marginal(i), graph.Marginal(i) + L, beliefs->data() + i * L);
}

void ClampedDecoder::Beliefs(const FactorGraph& graph, int i, ScoreBy score, double* beliefs) {
  if (score == ScoreBy::kMaxProduct) {
    graph.Beliefs(i, beliefs);
    return;
  }
  const double* marginal = graph.Marginal(i);
  std::copy(marginal, marginal + graph.num_label, beliefs);
}
