#include "model/WeightLayout.h"

#include <cassert>

void WeightLayout::Build(int num_label_in, int num_attrib_type_in, int num_edge_type_in) {
  num_label = num_label_in;
  num_attrib_type = num_attrib_type_in;
  num_edge_type = num_edge_type_in;
  num_attrib_param = num_label * num_attrib_type;
  IndexPairs();
  IndexTriangles();
  num_param = num_attrib_param + num_edge_type * num_edge_param;
  for (int kind = 0; kind < kTriangleKinds; ++kind) num_param += num_triangle_param[kind];
  FillOffsets();
}

void WeightLayout::IndexPairs() {
  const int L = num_label;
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
}

void WeightLayout::IndexTriangles() {
  const int L = num_label;
  for (int kind = 0; kind < kTriangleKinds; ++kind) triangle_param_index[kind].clear();
  // Kinds 0 and 2 share one weight among all orderings of a label multiset.
  for (int kind : {0, 2}) {
    std::map<int, int>& index = triangle_param_index[kind];
    int c = 0;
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
  int c = 0;
  for (int i = 0; i < L; ++i) {
    for (int j = 0; j < L; ++j) {
      for (int k = 0; k < L; ++k) triangle_param_index[1][i * L * L + j * L + k] = c++;
    }
  }
  num_triangle_param[1] = c;
}

void WeightLayout::FillOffsets() {
  const int L = num_label;
  edge_param_offset.assign(L * L, 0);
  for (const auto& entry : edge_param_index) {
    if (entry.first >= 0 && entry.first < L * L) edge_param_offset[entry.first] = entry.second;
  }
  int start = num_attrib_param + num_edge_type * num_edge_param;
  for (int kind = 0; kind < kTriangleKinds; ++kind) {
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

long long WeightLayout::LayoutSize(int num_label, int num_attrib_type, int num_edge_type) {
  const long long L = num_label;
  const long long pairs = L * (L + 1) / 2;
  const long long multisets = L * (L + 1) * (L + 2) / 6;
  return L * num_attrib_type + num_edge_type * pairs + 2 * multisets + L * L * L;
}

int WeightLayout::GetEdgeParameterId(int edge_type, int label_a, int label_b) const {
  const int code = label_a * num_label + label_b;
  const bool dense = label_a >= 0 && label_a < num_label && label_b >= 0 && label_b < num_label &&
                     code < static_cast<int>(edge_param_offset.size());
  return num_attrib_param + edge_type * num_edge_param +
         (dense ? edge_param_offset[code] : edge_param_index.at(code));
}

int WeightLayout::GetTriangleParameterId(int kind, int label_a, int label_b, int label_c) const {
  const int code = label_a * num_label * num_label + label_b * num_label + label_c;
  const bool dense = kind >= 0 && kind < kTriangleKinds && label_a >= 0 && label_a < num_label &&
                     label_b >= 0 && label_b < num_label && label_c >= 0 && label_c < num_label &&
                     code < static_cast<int>(triangle_param_offset[kind].size());
  if (dense) return triangle_param_start[kind] + triangle_param_offset[kind][code];
  int offset = num_attrib_param + num_edge_type * num_edge_param;
  for (int k = 0; k < kind; ++k) offset += num_triangle_param[k];
  return offset + triangle_param_index[kind].at(code);
}

int WeightLayout::EdgeBlock(int edge_type) const {
  assert(edge_param_offset.size() == static_cast<size_t>(num_label) * num_label);
  return num_attrib_param + edge_type * num_edge_param;
}

int WeightLayout::TriangleBlock(int kind) const {
  // The reader accepts the three kinds only.
  assert(kind >= 0 && kind < kTriangleKinds &&
         triangle_param_offset[kind].size() == static_cast<size_t>(num_label) * num_label * num_label);
  return triangle_param_start[kind];
}
