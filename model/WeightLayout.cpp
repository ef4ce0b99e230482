#include "model/WeightLayout.h"

#include <cassert>
#include <cstddef>

void WeightLayout::Build(int num_label_in, int num_attrib_type_in, int num_edge_type_in) {
  num_label = num_label_in;
  num_attrib_type = num_attrib_type_in;
  num_edge_type = num_edge_type_in;
  num_attrib_param = num_label * num_attrib_type;
  IndexPairs();
  IndexTriangles();
  IndexReducedTriangles();
  num_param = num_attrib_param + num_edge_type * num_edge_param;
  int start = num_param;
  for (int kind = 0; kind < kTriangleKinds; ++kind) {
    triangle_param_start[kind] = start;
    start += num_triangle_param[kind];
    num_param += num_triangle_param[kind];
  }
}

void WeightLayout::IndexPairs() {
  const int L = num_label;
  // Both orders of a label pair share one weight.
  edge_param_offset.assign(static_cast<size_t>(L) * L, 0);
  int c = 0;
  for (int i = 0; i < L; ++i) {
    for (int j = i; j < L; ++j) {
      edge_param_offset[i * L + j] = c;
      edge_param_offset[j * L + i] = c;
      ++c;
    }
  }
  num_edge_param = c;
}

void WeightLayout::IndexTriangles() {
  // Kinds 0 and 2 share one weight among all orderings of a label multiset;
  // kind 1 tells every ordered triple apart.
  for (int kind = 0; kind < kTriangleKinds; ++kind) {
    triangle_codes[kind].Build(num_label, kind == 1);
    num_triangle_param[kind] = triangle_codes[kind].block_size();
  }
}

void WeightLayout::IndexReducedTriangles() {
  const int L = num_label;
  for (int kind = 0; kind < kTriangleKinds; ++kind) {
    const TriangleCodes& codes = triangle_codes[kind];
    for (int shape = 0; shape < 3; ++shape) {
      std::vector<int>& reduced = reduced_triangle_offset[kind][shape];
      reduced.assign(static_cast<size_t>(L) * L, 0);
      for (int a = 0; a < L; ++a) {
        for (int b = 0; b < L; ++b) {
          reduced[a * L + b] = shape == 0 ? codes.Offset(a, a, b) : shape == 1 ? codes.Offset(a, b, a)
                                                                               : codes.Offset(a, b, b);
        }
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

double WeightLayout::LayoutBytes(int num_label, int num_attrib_type, int num_edge_type, unsigned triangle_kinds) {
  const double L = num_label;
  const double weights = static_cast<double>(LayoutSize(num_label, num_attrib_type, num_edge_type));
  const double pairs = L * (L + 1) / 2;
  const double multisets = L * (L + 1) * (L + 2) / 6;
  // Every edge type's function may build its table; a triangle kind's only
  // when some factor is of that kind.
  double blocks = num_edge_type * pairs;
  double codes = num_edge_type * L * L;
  for (int kind = 0; kind < kTriangleKinds; ++kind) {
    if ((triangle_kinds & (1u << kind)) == 0) continue;
    blocks += kind == 1 ? L * L * L : multisets;
    codes += L * L * L;
  }
  // The weights and the gradient, and each table's copy of its block; the
  // listed offsets (ints: the edge codes, the nine reduced maps and the two
  // multiset kinds' pair bases); each table of exp(weight) per code.
  const double weight_bytes = 8.0 * (2 * weights + blocks);
  const double offset_bytes = 4.0 * (1 + 9 + 2) * L * L;
  const double table_bytes = 8.0 * codes;
  return weight_bytes + offset_bytes + table_bytes;
}

int WeightLayout::GetTriangleParameterId(int kind, int label_a, int label_b, int label_c) const {
  assert(kind >= 0 && kind < kTriangleKinds && label_a >= 0 && label_a < num_label && label_b >= 0 &&
         label_b < num_label && label_c >= 0 && label_c < num_label);
  return triangle_param_start[kind] + triangle_codes[kind].Offset(label_a, label_b, label_c);
}

int WeightLayout::EdgeBlock(int edge_type) const {
  assert(edge_param_offset.size() == static_cast<size_t>(num_label) * num_label);
  return num_attrib_param + edge_type * num_edge_param;
}

int WeightLayout::TriangleBlock(int kind) const {
  // The reader accepts the three kinds only.
  assert(kind >= 0 && kind < kTriangleKinds &&
         triangle_codes[kind].num_codes() == num_label * num_label * num_label);
  return triangle_param_start[kind];
}
