#include "model/CRFModel.h"

void CRFModel::InitTrain(Config* config_in, DataSet* train_set_in) {
  config = config_in;
  train_set = train_set_in;
  num_sample = train_set->num_sample;
  num_label = train_set->num_label;
  num_attrib_type = train_set->num_attrib_type;
  num_edge_type = train_set->num_edge_type;
  num_triangle_kind = 3;
  GenFeature();
  weights = new double[num_param];
  for (int i = 0; i < num_param; ++i) weights[i] = 0.0;
  SetupFactorGraphs();
}

void CRFModel::GenFeature() {
  const int L = num_label;
  num_param = 0;
  num_attrib_param = L * num_attrib_type;
  num_param += num_attrib_param;

  // Both orders of a label pair share one weight.
  edge_param_index.clear();
  int c = 0;
  for (int i = 0; i < L; ++i) {
    for (int j = i; j < L; ++j) {
      edge_param_index[i * L + j] = c;
      edge_param_index[j * L + i] = c;
      ++c;
    }
  }
  num_edge_param = c;
  num_param += num_edge_type * num_edge_param;

  for (int kind = 0; kind < num_triangle_kind; ++kind) triangle_param_index[kind].clear();
  // Kinds 0 and 2 share one weight among all orderings of a label multiset.
  for (int kind : {0, 2}) {
    std::map<int, int>& index = triangle_param_index[kind];
    c = 0;
    for (int i = 0; i < L; ++i) {
      for (int j = i; j < L; ++j) {
        for (int k = j; k < L; ++k) {
          for (int code : {i * L * L + j * L + k, i * L * L + k * L + j, j * L * L + i * L + k,
                           j * L * L + k * L + i, k * L * L + i * L + j, k * L * L + j * L + i}) {
            index[code] = c;
          }
          ++c;
        }
      }
    }
    num_triangle_param[kind] = c;
  }
  // Kind 1 tells every ordered triple apart.
  c = 0;
  for (int i = 0; i < L; ++i) {
    for (int j = 0; j < L; ++j) {
      for (int k = 0; k < L; ++k) triangle_param_index[1][i * L * L + j * L + k] = c++;
    }
  }
  num_triangle_param[1] = c;
  for (int kind = 0; kind < num_triangle_kind; ++kind) num_param += num_triangle_param[kind];

  edge_param_offset.assign(L * L, 0);
  for (const auto& entry : edge_param_index) {
    if (entry.first >= 0 && entry.first < L * L) edge_param_offset[entry.first] = entry.second;
  }
  int start = num_attrib_param + num_edge_type * num_edge_param;
  for (int kind = 0; kind < num_triangle_kind; ++kind) {
    triangle_param_start[kind] = start;
    start += num_triangle_param[kind];
    triangle_param_offset[kind].assign(L * L * L, 0);
    for (const auto& entry : triangle_param_index[kind]) {
      if (entry.first >= 0 && entry.first < L * L * L) {
        triangle_param_offset[kind][entry.first] = entry.second;
      }
    }
  }
}

long long CRFModel::LayoutSize(int num_label, int num_attrib_type, int num_edge_type) {
  const long long L = num_label;
  const long long pairs = L * (L + 1) / 2;
  const long long multisets = L * (L + 1) * (L + 2) / 6;
  return L * num_attrib_type + num_edge_type * pairs + 2 * multisets + L * L * L;
}

namespace {

// How many edges ahead the set-up fetches the variables AddEdge will touch.
const size_t kFetchEdges = 8;

}  // namespace

void CRFModel::SetupFactorGraphs() {
  double* cursor = weights + num_attrib_param;
  edge_functions = new EdgeFactorFunction*[num_edge_type];
  for (int t = 0; t < num_edge_type; ++t) {
    edge_functions[t] = new EdgeFactorFunction(num_label, cursor, &edge_param_index);
    cursor += num_edge_param;
  }
  triangle_functions = new EdgeFactorFunction*[num_triangle_kind];
  for (int kind = 0; kind < num_triangle_kind; ++kind) {
    triangle_functions[kind] =
        new EdgeFactorFunction(num_label, cursor, &triangle_param_index[kind]);
    cursor += num_triangle_param[kind];
  }

  graphs = new FactorGraph[num_sample];
  for (int s = 0; s < num_sample; ++s) {
    const DataSample* sample = train_set->samples[s];
    FactorGraph& graph = graphs[s];
    graph.InitGraph(sample->num_node, sample->num_edge + sample->num_triangle, num_label);
    for (int k = 0; k < sample->num_node; ++k) {
      graph.SetVariableLabel(k, sample->nodes[k]->label);
      graph.var_nodes[k].label_kind = sample->nodes[k]->label_kind;
    }
    const std::vector<DataEdge*>& edges = sample->edges;
    for (size_t e = 0; e < edges.size(); ++e) {
      if (e + kFetchEdges < edges.size()) {
        graph.FetchVariable(edges[e + kFetchEdges]->from);
        graph.FetchVariable(edges[e + kFetchEdges]->to);
      }
      graph.AddEdge(edges[e]->from, edges[e]->to, edge_functions[edges[e]->type]);
    }
    for (const DataTriangle* t : sample->triangles) {
      graph.AddTriangle(t->first, t->second, t->third, triangle_functions[t->type]);
    }
    graph.GenPropagateOrder();
  }
}

int CRFModel::GetEdgeParameterId(int edge_type, int label_a, int label_b) const {
  const int code = label_a * num_label + label_b;
  const bool dense = label_a >= 0 && label_a < num_label && label_b >= 0 && label_b < num_label &&
                     code < static_cast<int>(edge_param_offset.size());
  return num_attrib_param + edge_type * num_edge_param +
         (dense ? edge_param_offset[code] : edge_param_index.at(code));
}

int CRFModel::GetTriangleParameterId(int kind, int label_a, int label_b, int label_c) const {
  const int code = label_a * num_label * num_label + label_b * num_label + label_c;
  const bool dense = kind >= 0 && kind < 3 && label_a >= 0 && label_a < num_label &&
                     label_b >= 0 && label_b < num_label && label_c >= 0 &&
                     label_c < num_label &&
                     code < static_cast<int>(triangle_param_offset[kind].size());
  if (dense) return triangle_param_start[kind] + triangle_param_offset[kind][code];
  int offset = num_attrib_param + num_edge_type * num_edge_param;
  for (int k = 0; k < kind; ++k) offset += num_triangle_param[k];
  return offset + triangle_param_index[kind].at(code);
}

void CRFModel::Clean() {
  delete[] weights;
  weights = nullptr;
  delete[] graphs;
  graphs = nullptr;
  if (edge_functions != nullptr) {
    for (int t = 0; t < num_edge_type; ++t) delete edge_functions[t];
    delete[] edge_functions;
    edge_functions = nullptr;
  }
  if (triangle_functions != nullptr) {
    for (int kind = 0; kind < num_triangle_kind; ++kind) delete triangle_functions[kind];
    delete[] triangle_functions;
    triangle_functions = nullptr;
  }
}
