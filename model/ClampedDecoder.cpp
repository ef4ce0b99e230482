#include "model/ClampedDecoder.h"

void ClampedDecoder::Decode(const Potentials& potentials, const std::vector<double>& phi, int nbpiter,
                            FactorGraph* graph) {
  graph->ClearDataForMaxSum();
  graph->SetConditioned(true);
  potentials.SetUnaries(phi, graph);
  graph->MaxSumPropagation(nbpiter);
}

void ClampedDecoder::Beliefs(const FactorGraph& graph, int i, double* beliefs) {
  const int L = graph.num_label;
  double sum = 0.0;
  for (int y = 0; y < L; ++y) {
    beliefs[y] = graph.MaxProductValue(i, y);
    sum += beliefs[y];
  }
  for (int y = 0; y < L; ++y) beliefs[y] /= sum;
}
