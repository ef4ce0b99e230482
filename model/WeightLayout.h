#ifndef LANTHIX_MODEL_WEIGHTLAYOUT_H
#define LANTHIX_MODEL_WEIGHTLAYOUT_H

#include <cassert>
#include <vector>

#include "model/TriangleCodes.h"

// Where each weight of the model lies in its one vector, computed from the
// sizes alone (labels, attributes, edge types), so a model can be laid out
// without a data set.
//
// Layout: attributes (L x A, label-major), then E edge-type blocks of
// L(L+1)/2 (unordered label pairs), then the triangle kinds 0 (label
// multisets), 1 (ordered triples) and 2 (multisets). Label codes: a pair
// (a, b) is a*L + b, a triple (a, b, c) is a*L*L + b*L + c.
class WeightLayout {
 public:
  static constexpr int kTriangleKinds = 3;

  int num_label = 0;
  int num_attrib_type = 0;
  int num_edge_type = 0;
  int num_param = 0;
  int num_attrib_param = 0;
  int num_edge_param = 0;  // weights of one edge-type block
  int num_triangle_param[kTriangleKinds] = {0, 0, 0};
  // Label code to offset within a block: listed for the edge types (L^2
  // entries), by rule for each triangle kind. The potential functions read
  // them, so they stay in place for the layout's lifetime.
  std::vector<int> edge_param_offset;
  TriangleCodes triangle_codes[kTriangleKinds];
  int triangle_param_start[kTriangleKinds] = {0, 0, 0};
  // For a triangle whose positions name two nodes only: the pair code
  // y1*L + y2 of its two nodes (in the order they first appear) to the
  // offset in its kind's block. [kind][0]: first and second the same node
  // (a a b), [1]: first and third (a b a), [2]: second and third (a b b).
  std::vector<int> reduced_triangle_offset[kTriangleKinds][3];

  // Lays out the vector for these sizes.
  void Build(int num_label, int num_attrib_type, int num_edge_type);
  // The weight count Build lays out for these sizes, in 64 bits: the
  // triangle blocks grow as L^3, so from 1172 labels on the count no longer
  // fits the 32-bit ids of the layout (nor, a little later, the label codes).
  static long long LayoutSize(int num_label, int num_attrib_type, int num_edge_type);
  // About how many bytes a model of these sizes needs for its weights and
  // their gradient, its offsets and the potential tables of its functions:
  // the part that grows as L^3 (and as E x L^2). triangle_kinds: bit k set
  // when the data have a triangle of kind k; only those kinds build their
  // tables (L^3 doubles each).
  static double LayoutBytes(int num_label, int num_attrib_type, int num_edge_type, unsigned triangle_kinds);

  int GetAttribParameterId(int label, int attrib) const { return label * num_attrib_type + attrib; }
  // Inline: the objective asks it once per edge of a sample at every
  // evaluation.
  int GetEdgeParameterId(int edge_type, int label_a, int label_b) const {
    assert(label_a >= 0 && label_a < num_label && label_b >= 0 && label_b < num_label);
    return num_attrib_param + edge_type * num_edge_param + edge_param_offset[label_a * num_label + label_b];
  }
  int GetTriangleParameterId(int kind, int label_a, int label_b, int label_c) const;
  // The id of the first weight of an edge type's (triangle kind's) block,
  // to which edge_param_offset (triangle_codes) adds the offset of a label
  // code.
  int EdgeBlock(int edge_type) const;
  int TriangleBlock(int kind) const;

 private:
  void IndexPairs();
  void IndexTriangles();
  void IndexReducedTriangles();
};

#endif
