#include "graph/FactorGraph.h"

#include <cassert>
#include <vector>

#include "graph/MatrixUtil.h"

void FactorGraph::InitGraph(int num_var, int num_factor, int num_label) {
  assert(num_var >= 0 && num_factor >= 0 && num_label >= 0);
  Clean();
  conditioned = false;
  this->num_var = num_var;
  this->num_factor = num_factor;
  this->num_label = num_label;
  num_node = num_var + num_factor;
  var_nodes = new VariableNode[num_var];
  factor_nodes = new FactorNode[num_factor];
  all_nodes = new Node*[num_node];
  int next_id = 0;
  for (int i = 0; i < num_var; ++i) {
    var_nodes[i].id = next_id;
    all_nodes[next_id++] = &var_nodes[i];
    var_nodes[i].Init(num_label);
  }
  for (int j = 0; j < num_factor; ++j) {
    factor_nodes[j].id = next_id;
    all_nodes[next_id++] = &factor_nodes[j];
    factor_nodes[j].Init(num_label);
  }
  factor_cnt = 0;
}

Node* FactorGraph::NextFactor(FactorFunction* func) {
  if (factor_cnt == num_factor) return nullptr;
  assert(func != nullptr);
  FactorNode* factor = &factor_nodes[factor_cnt++];
  factor->func = func;
  return factor;
}

void FactorGraph::AddEdge(int a, int b, FactorFunction* func) {
  Node* factor = NextFactor(func);
  if (factor == nullptr) return;
  assert(a >= 0 && a < num_var && b >= 0 && b < num_var);
  factor->AddNeighbor(&var_nodes[a]);
  factor->AddNeighbor(&var_nodes[b]);
  var_nodes[a].AddNeighbor(factor);
  var_nodes[b].AddNeighbor(factor);
}

void FactorGraph::AddTriangle(int a, int b, int c, FactorFunction* func) {
  Node* factor = NextFactor(func);
  if (factor == nullptr) return;
  assert(a >= 0 && a < num_var && b >= 0 && b < num_var && c >= 0 && c < num_var);
  factor->AddNeighbor(&var_nodes[a]);
  factor->AddNeighbor(&var_nodes[b]);
  factor->AddNeighbor(&var_nodes[c]);
  var_nodes[a].AddNeighbor(factor);
  var_nodes[b].AddNeighbor(factor);
  var_nodes[c].AddNeighbor(factor);
}

void FactorGraph::SetVariableLabel(int i, int label) {
  assert(i >= 0 && i < num_var);
  var_nodes[i].label = label;
}

void FactorGraph::SetVariableStateFactor(int i, int y, double v) {
  assert(i >= 0 && i < num_var && y >= 0 && y < num_label);
  var_nodes[i].state_factor[y] = v;
}

void FactorGraph::GenPropagateOrder() {
  delete[] propagate_order;
  propagate_order = new Node*[num_node];
  std::vector<bool> visited(num_node, false);
  int head = 0;
  int filled = 0;
  for (int k = 0; k < num_node; ++k) {
    if (visited[k]) continue;
    propagate_order[filled++] = all_nodes[k];
    visited[k] = true;
    while (head < filled) {
      const Node* node = propagate_order[head++];
      for (Node* neighbor : node->neighbors) {
        if (visited[neighbor->id]) continue;
        propagate_order[filled++] = neighbor;
        visited[neighbor->id] = true;
      }
    }
  }
}

void FactorGraph::ClearData() {
  const double uniform = 1.0 / num_label;
  for (int i = 0; i < num_var; ++i) {
    MatrixUtil::DoubleArrFill(var_nodes[i].state_factor, num_label, uniform);
  }
  for (int k = 0; k < num_node; ++k) {
    for (double* buffer : all_nodes[k]->messages) {
      MatrixUtil::DoubleArrFill(buffer, num_label, uniform);
    }
  }
}

void FactorGraph::ClearDataForSumProduct() { ClearData(); }

void FactorGraph::ClearDataForMaxSum() { ClearData(); }

void FactorGraph::RunPasses(int max_iter, void (Node::*step)(double*, bool)) {
  if (propagate_order == nullptr) return;
  for (int pass = 0; pass < max_iter; ++pass) {
    diff_max = 0.0;
    if (pass % 2 == 0) {
      for (int k = num_node - 1; k >= 0; --k) (propagate_order[k]->*step)(&diff_max, conditioned);
    } else {
      for (int k = 0; k < num_node; ++k) (propagate_order[k]->*step)(&diff_max, conditioned);
    }
    if (diff_max < 1e-6) break;
  }
}

void FactorGraph::BeliefPropagation(int max_iter) { RunPasses(max_iter, &Node::BeliefPropagation); }

void FactorGraph::MaxSumPropagation(int max_iter) { RunPasses(max_iter, &Node::MaxSumPropagation); }

void FactorGraph::CalculateMarginal() {
  for (int i = 0; i < num_var; ++i) var_nodes[i].CalculateMarginal();
  for (int j = 0; j < num_factor; ++j) factor_nodes[j].CalculateMarginal();
}

void FactorGraph::Clean() {
  delete[] var_nodes;
  delete[] factor_nodes;
  delete[] all_nodes;
  delete[] propagate_order;
  var_nodes = nullptr;
  factor_nodes = nullptr;
  all_nodes = nullptr;
  propagate_order = nullptr;
  num_var = 0;
  num_factor = 0;
  num_label = 0;
  num_node = 0;
  factor_cnt = 0;
}
