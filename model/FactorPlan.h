#ifndef LANTHIX_MODEL_FACTORPLAN_H
#define LANTHIX_MODEL_FACTORPLAN_H

#include <vector>

#include "data/DataSample.h"

// How a sample's edges and triangles become the factors of its graph. One
// over distinct nodes is a factor as it stands. One that names a node more
// than once acts on fewer variables: a triangle over two distinct nodes is
// a pairwise factor, and an edge from a node to itself, or a triangle over
// a single node, is a unary one, folded into that node's potential. The
// graph's factors come in the sample's order: its edges between two
// nodes, then its triangles (each as a triangle or as a pair).
class FactorPlan {
 public:
  // A triangle's shape: which of its positions name the same node.
  enum Shape { kAsIs, kFirstTwo, kOuter, kLastTwo, kOneNode };

  struct Factor {
    bool edge = true;
    int index = 0;  // into the sample's edges or triangles
    Shape shape = kAsIs;
  };

  static Shape ShapeOf(const DataTriangle& t);

  // Plans sample's factors, its triangles left out without with_triangles.
  void Make(const DataSample& sample, bool with_triangles);
  // Nothing repeats: factor f is edge f, then triangle f - num_edge, and
  // there are no folded factors; factors() and unaries() are then empty.
  bool plain() const { return plain_; }
  int num_factors() const { return num_factors_; }
  int num_edge_factors() const { return num_edge_factors_; }
  // In graph order, and the ones folded into node potentials.
  const std::vector<Factor>& factors() const { return factors_; }
  const std::vector<Factor>& unaries() const { return unaries_; }

 private:
  bool plain_ = true;
  int num_factors_ = 0;
  int num_edge_factors_ = 0;
  std::vector<Factor> factors_;
  std::vector<Factor> unaries_;
};

#endif
