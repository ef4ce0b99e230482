#include "model/ClampedDecoder.h"

void ClampedDecoder::Decode(const Potentials& potentials, const std::vector<double>& phi, int nbpiter,
                            FactorGraph* graph) {
  graph->ClearDataForMaxSum();
  graph->SetConditioned(true);
  potentials.SetUnaries(phi, graph);
  graph->MaxSumPropagation(nbpiter);
}

void ClampedDecoder::Beliefs(const FactorGraph& graph, int i, double* beliefs) { graph.Beliefs(i, beliefs); }
