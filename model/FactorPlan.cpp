/*
 * Decides which edges and triangles of a sample become factors over several nodes and which
 * collapse onto one node. If no node repeats, the lists stay empty and the counts alone describe
 * the layout, edges before triangles. Otherwise each item goes into the factor list or the unary
 * list.
 */
#include "model/FactorPlan.h"

FactorPlan::Shape FactorPlan::ShapeOf(const DataTriangle& t) {
  // Nodes (4, 4, 7) give kFirstTwo, (4, 7, 4) kOuter and (4, 7, 7) kLastTwo.
  if (t.first == t.second) return t.second == t.third ? kOneNode : kFirstTwo;
  if (t.first == t.third) return kOuter;
  return t.second == t.third ? kLastTwo : kAsIs;
}

void FactorPlan::Make(const DataSample& sample, bool with_triangles) {
  factors_.clear();
  unaries_.clear();
  // A sample that released its edges names no node twice (DataSample::ReleaseEdges).
  const bool released = sample.edges_released();
  const int num_edge = released ? sample.num_edge : static_cast<int>(sample.edges.size());
  const int num_triangle = with_triangles ? static_cast<int>(sample.triangles.size()) : 0;
  plain_ = true;
  for (int e = 0; e < num_edge && plain_ && !released; ++e) plain_ = sample.edges[e].from != sample.edges[e].to;
  for (int t = 0; t < num_triangle && plain_; ++t) plain_ = ShapeOf(*sample.triangles[t]) == kAsIs;
  if (plain_) {
    num_edge_factors_ = num_edge;
    num_factors_ = num_edge + num_triangle;
    return;
  }
  for (int e = 0; e < num_edge; ++e) {
    const Factor factor{true, e, kAsIs};
    (sample.edges[e].from == sample.edges[e].to ? unaries_ : factors_).push_back(factor);
  }
  // Taken before the triangles are appended: 5 edges, one of them a self-loop, give 4.
  num_edge_factors_ = static_cast<int>(factors_.size());
  for (int t = 0; t < num_triangle; ++t) {
    const Factor factor{false, t, ShapeOf(*sample.triangles[t])};
    (factor.shape == kOneNode ? unaries_ : factors_).push_back(factor);
  }
  num_factors_ = static_cast<int>(factors_.size());
}
