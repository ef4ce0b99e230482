/*
 * Keeps topology, propagation and read-out in step when a graph is built, ordered or discarded,
 * and copies factor variables and node order into int vectors for callers.
 */
#include "graph/FactorGraph.h"

void FactorGraph::InitGraph(int num_var, int num_factor, int num_label) {
  readout_.Discard();
  // The topology goes first, since propagation sizes its arrays from it.
  topology_.Prepare(num_var, num_factor, num_label);
  propagation_.Prepare();
}

void FactorGraph::OrderAndLayOut() { propagation_.SetOrder(topology_.BreadthFirstOrder()); }

void FactorGraph::Discard() {
  readout_.Discard();
  propagation_.Discard();
  topology_.Discard();
}

std::vector<int> FactorGraph::FactorVariables(int f) const {
  const int32_t* vars = topology_.FactorVariables(f);
  return std::vector<int>(vars, vars + topology_.FactorArity(f));
}

std::vector<int> FactorGraph::PropagationOrder() const {
  if (!propagation_.ordered()) return {};
  const std::vector<int32_t> order = propagation_.CurrentOrder();
  return std::vector<int>(order.begin(), order.end());
}
