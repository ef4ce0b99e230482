#include <cmath>

#include "model/CRFModel.h"
#include "model/LabelType.h"

double CRFModel::NodePotential(const DataNode* node, int label) const {
  double phi = 1.0;
  for (int k = 0; k < node->num_attrib; ++k) {
    phi *= std::exp(weights[GetAttribParameterId(label, node->attrib_ids[k])] *
                    node->attrib_values[k]);
  }
  return phi;
}

void CRFModel::ComputeNodePotentials(const DataSample* sample) {
  const int L = num_label;
  node_potentials.resize(static_cast<size_t>(sample->num_node) * L);
  for (int i = 0; i < sample->num_node; ++i) {
    for (int y = 0; y < L; ++y) node_potentials[static_cast<size_t>(i) * L + y] = NodePotential(sample->nodes[i], y);
  }
}

void CRFModel::SetNodePotentials(FactorGraph* graph) const {
  const int L = num_label;
  for (int i = 0; i < graph->num_var; ++i) {
    for (int y = 0; y < L; ++y) {
      graph->SetVariableStateFactor(i, y, node_potentials[static_cast<size_t>(i) * L + y]);
    }
  }
}

void CRFModel::AddExpectedCounts(const DataSample* sample, FactorGraph* graph, double* gradient,
                                 double sign, bool with_triangles) const {
  const int L = num_label;
  for (int i = 0; i < sample->num_node; ++i) {
    const DataNode* node = sample->nodes[i];
    const double* marginal = graph->var_nodes[i].marginal;
    for (int y = 0; y < L; ++y) {
      for (int k = 0; k < node->num_attrib; ++k) {
        gradient[GetAttribParameterId(y, node->attrib_ids[k])] +=
            sign * (node->attrib_values[k] * marginal[y]);
      }
    }
  }
  const int num_factor = with_triangles ? graph->num_factor : sample->num_edge;
  for (int f = 0; f < num_factor; ++f) {
    const FactorNode& factor = graph->factor_nodes[f];
    if (factor.neighbors.size() == 2) {
      const int type = sample->edges[f]->type;
      for (int a = 0; a < L; ++a) {
        for (int b = 0; b < L; ++b) {
          gradient[GetEdgeParameterId(type, a, b)] += sign * factor.pair_marginal[a][b];
        }
      }
    } else {
      const int kind = sample->triangles[f - sample->num_edge]->type;
      for (int a = 0; a < L; ++a) {
        for (int b = 0; b < L; ++b) {
          for (int c = 0; c < L; ++c) {
            gradient[GetTriangleParameterId(kind, a, b, c)] +=
                sign * factor.triple_marginal[a][b][c];
          }
        }
      }
    }
  }
}

namespace {

// Adds -p ln p to h for the entries above 1e-10.
void AddEntropy(const double* p, int n, double* h) {
  for (int i = 0; i < n; ++i) {
    if (p[i] > 1e-10) *h -= p[i] * std::log(p[i]);
  }
}

}  // namespace

double CRFModel::LabelScore(const DataSample* sample, bool with_triangles) const {
  double score = 0.0;
  for (const DataNode* node : sample->nodes) {
    for (int k = 0; k < node->num_attrib; ++k) {
      score += weights[GetAttribParameterId(node->label, node->attrib_ids[k])] *
               node->attrib_values[k];
    }
  }
  for (const DataEdge* edge : sample->edges) {
    score += weights[GetEdgeParameterId(edge->type, sample->nodes[edge->from]->label,
                                        sample->nodes[edge->to]->label)];
  }
  if (!with_triangles) return score;
  for (const DataTriangle* t : sample->triangles) {
    score += weights[GetTriangleParameterId(t->type, sample->nodes[t->first]->label,
                                            sample->nodes[t->second]->label,
                                            sample->nodes[t->third]->label)];
  }
  return score;
}

double CRFModel::BetheLogPartition(const DataSample* sample, FactorGraph* graph,
                                   bool with_triangles) const {
  const int L = num_label;
  const int num_factor = with_triangles ? graph->num_factor : sample->num_edge;
  double z = 0.0;
  for (int i = 0; i < sample->num_node; ++i) {
    const DataNode* node = sample->nodes[i];
    const double* marginal = graph->var_nodes[i].marginal;
    for (int y = 0; y < L; ++y) {
      for (int k = 0; k < node->num_attrib; ++k) {
        z += weights[GetAttribParameterId(y, node->attrib_ids[k])] * node->attrib_values[k] *
             marginal[y];
      }
    }
  }
  for (int f = 0; f < num_factor; ++f) {
    const FactorNode& factor = graph->factor_nodes[f];
    if (factor.neighbors.size() == 2) {
      const int type = sample->edges[f]->type;
      for (int a = 0; a < L; ++a) {
        for (int b = 0; b < L; ++b) {
          z += weights[GetEdgeParameterId(type, a, b)] * factor.pair_marginal[a][b];
        }
      }
    } else {
      const int kind = sample->triangles[f - sample->num_edge]->type;
      for (int a = 0; a < L; ++a) {
        for (int b = 0; b < L; ++b) {
          for (int c = 0; c < L; ++c) {
            z += weights[GetTriangleParameterId(kind, a, b, c)] * factor.triple_marginal[a][b][c];
          }
        }
      }
    }
  }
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
      graph->SetVariableStateFactor(i, y, allowed ? node_potentials[static_cast<size_t>(i) * L + y] : 0.0);
    }
  }
  graph->BeliefPropagation(config->nbpiter);
  graph->CalculateMarginal();
  AddExpectedCounts(sample, graph, gradient, 1.0, true);
  // L-BFGS needs the value whose gradient this is: log Z with the known
  // labels clamped minus log Z free, both Bethe estimates.
  const bool bethe_value = config->method == 0;
  const double clamped_log_z = bethe_value ? BetheLogPartition(sample, graph, true) : 0.0;

  // Free: every label for every node.
  graph->ClearDataForSumProduct();
  graph->conditioned = false;
  SetNodePotentials(graph);
  graph->BeliefPropagation(config->nbpiter);
  graph->CalculateMarginal();
  AddExpectedCounts(sample, graph, gradient, -1.0, true);

  const double free_log_z = BetheLogPartition(sample, graph, true);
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
  for (const DataEdge* edge : sample->edges) {
    gradient[GetEdgeParameterId(edge->type, sample->nodes[edge->from]->label,
                                sample->nodes[edge->to]->label)] += 1;
  }
  AddExpectedCounts(sample, graph, gradient, -1.0, false);
  return result;
}
