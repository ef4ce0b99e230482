#include <cassert>
#include <cmath>

#include "model/CRFModel.h"
#include "model/LabelType.h"

void CRFModel::ComputeNodePotentials(const DataSample* sample) {
  const int L = num_label;
  node_potentials.resize(static_cast<size_t>(sample->num_node) * L);
  double* phi = node_potentials.data();
  for (int i = 0; i < sample->num_node; ++i) {
    const DataNode* node = sample->nodes[i];
    const int* ids = node->attrib_ids.data();
    const double* values = node->attrib_values.data();
    for (int y = 0; y < L; ++y) {
      const double* w = weights + y * num_attrib_type;
      double product = 1.0;
      for (int k = 0; k < node->num_attrib; ++k) product *= std::exp(w[ids[k]] * values[k]);
      phi[static_cast<size_t>(i) * L + y] = product;
    }
  }
}

void CRFModel::SetNodePotentials(FactorGraph* graph) const {
  const int L = num_label;
  const double* phi = node_potentials.data();
  for (int i = 0; i < graph->num_var; ++i) {
    double* state = graph->var_nodes[i].state_factor;
    for (int y = 0; y < L; ++y) state[y] = phi[static_cast<size_t>(i) * L + y];
  }
}

int CRFModel::EdgeBlock(int edge_type) const {
  assert(edge_param_offset.size() == static_cast<size_t>(num_label) * num_label);
  return num_attrib_param + edge_type * num_edge_param;
}

int CRFModel::TriangleBlock(int kind) const {
  // The reader accepts the three kinds only.
  assert(kind >= 0 && kind < 3 &&
         triangle_param_offset[kind].size() == static_cast<size_t>(num_label) * num_label * num_label);
  return triangle_param_start[kind];
}

namespace {

// Adds -p ln p to h for the entries above 1e-10.
void AddEntropy(const double* p, int n, double* h) {
  for (int i = 0; i < n; ++i) {
    if (p[i] > 1e-10) *h -= p[i] * std::log(p[i]);
  }
}

// The terms of the n entries p of one factor's table, whose weights lie at
// block + offset[j] (the gradient's slots at the same ids): the gradient
// gets sign * p, z gets weight * p, entry by entry.
template <bool kCounts, bool kLogZ>
double AddTableTerms(const double* p, int n, const int* offset, double* gradient_block,
                     const double* weight_block, double sign, double z) {
  for (int j = 0; j < n; ++j) {
    if (kCounts) gradient_block[offset[j]] += sign * p[j];
    if (kLogZ) z += weight_block[offset[j]] * p[j];
  }
  return z;
}

}  // namespace

// One walk over the marginals for the expected counts (kCounts) and for the
// energy part of the Bethe estimate (kLogZ); each sum takes its terms in the
// order it would alone, so doing both in one walk changes no result.
template <bool kCounts, bool kLogZ>
double CRFModel::WalkMarginals(const DataSample* sample, FactorGraph* graph, double* gradient,
                               double sign, bool with_triangles) const {
  const int L = num_label;
  double z = 0.0;
  for (int i = 0; i < sample->num_node; ++i) {
    const DataNode* node = sample->nodes[i];
    const double* marginal = graph->var_nodes[i].marginal;
    const int* ids = node->attrib_ids.data();
    const double* values = node->attrib_values.data();
    const int count = node->num_attrib;
    for (int y = 0; y < L; ++y) {
      double* slots = kCounts ? gradient + y * num_attrib_type : nullptr;
      const double* w = weights + y * num_attrib_type;
      const double m = marginal[y];
      for (int k = 0; k < count; ++k) {
        if (kCounts) slots[ids[k]] += sign * (values[k] * m);
        if (kLogZ) z += w[ids[k]] * values[k] * m;
      }
    }
  }
  const int num_factor = with_triangles ? graph->num_factor : sample->num_edge;
  for (int f = 0; f < num_factor; ++f) {
    const FactorNode& factor = graph->factor_nodes[f];
    if (factor.neighbors.size() == 2) {
      const int type = sample->edges[f]->type;
      const int block = EdgeBlock(type);
      for (int a = 0; a < L; ++a) {
        z = AddTableTerms<kCounts, kLogZ>(factor.pair_marginal[a], L, edge_param_offset.data() + a * L,
                                          kCounts ? gradient + block : nullptr, weights + block, sign, z);
      }
    } else {
      const int kind = sample->triangles[f - sample->num_edge]->type;
      const int block = TriangleBlock(kind);
      for (int a = 0; a < L; ++a) {
        for (int b = 0; b < L; ++b) {
          z = AddTableTerms<kCounts, kLogZ>(factor.triple_marginal[a][b], L,
                                            triangle_param_offset[kind].data() + (a * L + b) * L,
                                            kCounts ? gradient + block : nullptr, weights + block, sign, z);
        }
      }
    }
  }
  if (!kLogZ) return z;
  for (int f = 0; f < num_factor; ++f) {
    const FactorNode& factor = graph->factor_nodes[f];
    double h = 0.0;
    if (factor.neighbors.size() == 2) {
      for (int a = 0; a < L; ++a) AddEntropy(factor.pair_marginal[a], L, &h);
    } else {
      for (int a = 0; a < L; ++a) {
        for (int b = 0; b < L; ++b) AddEntropy(factor.triple_marginal[a][b], L, &h);
      }
    }
    z += h;
  }
  for (int i = 0; i < sample->num_node; ++i) {
    const VariableNode& var = graph->var_nodes[i];
    const int degree = static_cast<int>(var.neighbors.size());
    double h = 0.0;
    AddEntropy(var.marginal, L, &h);
    z -= (degree - 1) * h;
  }
  return z;
}

void CRFModel::AddExpectedCounts(const DataSample* sample, FactorGraph* graph, double* gradient,
                                 double sign, bool with_triangles) const {
  WalkMarginals<true, false>(sample, graph, gradient, sign, with_triangles);
}

double CRFModel::BetheLogPartition(const DataSample* sample, FactorGraph* graph,
                                   bool with_triangles) const {
  return WalkMarginals<false, true>(sample, graph, nullptr, 0.0, with_triangles);
}

double CRFModel::LabelScore(const DataSample* sample, bool with_triangles) {
  // The edges and triangles read their nodes' labels from one small array:
  // on a large sample, reaching each node object afresh costs a cache miss
  // per end.
  sample_labels.resize(sample->nodes.size());
  double score = 0.0;
  for (size_t i = 0; i < sample->nodes.size(); ++i) {
    const DataNode* node = sample->nodes[i];
    sample_labels[i] = node->label;
    for (int k = 0; k < node->num_attrib; ++k) {
      score += weights[GetAttribParameterId(node->label, node->attrib_ids[k])] *
               node->attrib_values[k];
    }
  }
  const int* labels = sample_labels.data();
  for (const DataEdge* edge : sample->edges) {
    score += weights[GetEdgeParameterId(edge->type, labels[edge->from], labels[edge->to])];
  }
  if (!with_triangles) return score;
  for (const DataTriangle* t : sample->triangles) {
    score += weights[GetTriangleParameterId(t->type, labels[t->first], labels[t->second],
                                            labels[t->third])];
  }
  return score;
}

double CRFModel::CalcPartialLabeledGradientForSample(DataSample* sample, FactorGraph* graph,
                                                     double* gradient, int /*iter*/) {
  const int L = num_label;
  const int n = sample->num_node;
  // The three runs below share the node potentials; the weights do not
  // change in between.
  ComputeNodePotentials(sample);

  // Clamped: known nodes keep their label, hidden ones every label of its type.
  graph->conditioned = true;
  graph->ClearDataForSumProduct();
  for (int i = 0; i < n; ++i) {
    const DataNode* node = sample->nodes[i];
    for (int y = 0; y < L; ++y) {
      const bool allowed = (node->label_kind != 0 || y == node->label) &&
                           same_type_label(L, y, node->label);
      graph->var_nodes[i].state_factor[y] = allowed ? node_potentials[static_cast<size_t>(i) * L + y] : 0.0;
    }
  }
  graph->BeliefPropagation(config->nbpiter);
  graph->CalculateMarginal();
  // L-BFGS needs the value whose gradient this is: log Z with the known
  // labels clamped minus log Z free, both Bethe estimates.
  const bool bethe_value = config->method == 0;
  double clamped_log_z = 0.0;
  if (bethe_value) {
    clamped_log_z = WalkMarginals<true, true>(sample, graph, gradient, 1.0, true);
  } else {
    AddExpectedCounts(sample, graph, gradient, 1.0, true);
  }

  // Free: every label for every node.
  graph->ClearDataForSumProduct();
  graph->conditioned = false;
  SetNodePotentials(graph);
  graph->BeliefPropagation(config->nbpiter);
  graph->CalculateMarginal();
  const double free_log_z = WalkMarginals<true, true>(sample, graph, gradient, -1.0, true);
  const double result = (bethe_value ? clamped_log_z : LabelScore(sample, true)) - free_log_z;
  ScoreHiddenNodes(sample, graph);
  return result;
}

double CRFModel::CalcGradientForSample(DataSample* sample, FactorGraph* graph, double* gradient) {
  graph->ClearDataForSumProduct();
  ComputeNodePotentials(sample);
  SetNodePotentials(graph);
  graph->BeliefPropagation(config->nbpiter);
  graph->CalculateMarginal();

  // Nodes and edges only: triangle factors shape the beliefs but add no
  // terms of their own.
  const double result = LabelScore(sample, false) - BetheLogPartition(sample, graph, false);
  for (const DataNode* node : sample->nodes) {
    for (int k = 0; k < node->num_attrib; ++k) {
      gradient[GetAttribParameterId(node->label, node->attrib_ids[k])] += node->attrib_values[k];
    }
  }
  // LabelScore left the labels in sample_labels.
  for (const DataEdge* edge : sample->edges) {
    gradient[GetEdgeParameterId(edge->type, sample_labels[edge->from], sample_labels[edge->to])] += 1;
  }
  AddExpectedCounts(sample, graph, gradient, -1.0, false);
  return result;
}
