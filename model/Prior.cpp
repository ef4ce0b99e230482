#include "model/Prior.h"

#include <cstddef>

Prior::Prior(const WeightLayout& layout, const TrainOptions& options)
    : num_param_(layout.num_param),
      num_node_param_(layout.num_attrib_param),
      node_strength_(options.l2_node >= 0.0 ? options.l2_node : options.l2),
      edge_strength_(options.l2_edge >= 0.0 ? options.l2_edge : options.l2) {
  // Without an edge strength the centre would pull nothing; a frozen edge
  // block stays where training starts it, at zero.
  if (options.edge_homophily != 0.0 && edge_strength_ != 0.0 && !edges_frozen()) {
    CentreEdgeBlocks(layout, options.edge_homophily);
  }
}

void Prior::CentreEdgeBlocks(const WeightLayout& layout, double lean) {
  const int L = layout.num_label;
  edge_centre_.assign(static_cast<size_t>(num_param_ - num_node_param_), 0.0);
  for (int type = 0; type < layout.num_edge_type; ++type) {
    const int block = layout.EdgeBlock(type) - num_node_param_;
    for (int a = 0; a < L; ++a) edge_centre_[block + layout.edge_param_offset[a * L + a]] = lean;
  }
  // The orderings of a multiset share a weight and their count of equal
  // pairs, so writing every code's centre is consistent.
  for (int kind = 0; kind < WeightLayout::kTriangleKinds; ++kind) {
    const int block = layout.TriangleBlock(kind) - num_node_param_;
    const TriangleCodes& codes = layout.triangle_codes[kind];
    for (int a = 0; a < L; ++a) {
      for (int b = 0; b < L; ++b) {
        for (int c = 0; c < L; ++c) {
          const int equal_pairs = (a == b) + (a == c) + (b == c);
          edge_centre_[block + codes.Offset(a, b, c)] = lean * (equal_pairs / 3.0);
        }
      }
    }
  }
}

double Prior::Centre(int id) const {
  return id < num_node_param_ || edge_centre_.empty() ? 0.0 : edge_centre_[id - num_node_param_];
}

void Prior::Add(const double* weights, double* f, double* gradient) const {
  if (node_strength_ == edge_strength_ && edge_centre_.empty()) {
    AddUniform(weights, f, gradient);
  } else {
    AddSplit(weights, f, gradient);
  }
}

void Prior::AddUniform(const double* weights, double* f, double* gradient) const {
  const double c = node_strength_;
  double squares = 0.0;
  for (int i = 0; i < num_param_; ++i) {
    squares += weights[i] * weights[i];
    gradient[i] -= c * weights[i];
  }
  *f -= 0.5 * c * squares;
}

void Prior::AddSplit(const double* weights, double* f, double* gradient) const {
  const double c_node = node_strength_;
  double node_squares = 0.0;
  for (int i = 0; i < num_node_param_; ++i) {
    node_squares += weights[i] * weights[i];
    gradient[i] -= c_node * weights[i];
  }
  if (edges_frozen()) {
    // No step moves a weight whose gradient is zero, whichever the
    // optimiser: the weights keep their start, zero, and add no penalty.
    for (int i = num_node_param_; i < num_param_; ++i) gradient[i] = 0.0;
    *f -= 0.5 * c_node * node_squares;
    return;
  }
  const double c_edge = edge_strength_;
  double edge_squares = 0.0;
  for (int i = num_node_param_; i < num_param_; ++i) {
    const double d = edge_centre_.empty() ? weights[i] : weights[i] - edge_centre_[i - num_node_param_];
    edge_squares += d * d;
    gradient[i] -= c_edge * d;
  }
  *f -= 0.5 * c_node * node_squares + 0.5 * c_edge * edge_squares;
}
