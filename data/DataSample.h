#ifndef LANTHIX_DATA_DATASAMPLE_H
#define LANTHIX_DATA_DATASAMPLE_H

#include <vector>

#include "data/DataEdge.h"
#include "data/DataNode.h"
#include "data/DataTriangle.h"

// One graph: nodes (a node's position is its index everywhere), edges and
// triangles. Owns everything its vectors point to. The edges are held by
// value, side by side: a graph of millions of edges would spend more on a
// pointer per edge than on the edge.
class DataSample {
 public:
  int num_node = 0;
  int num_edge = 0;
  int num_triangle = 0;
  std::vector<DataNode*> nodes;
  std::vector<DataEdge> edges;
  std::vector<DataTriangle*> triangles;

  DataSample() = default;
  DataSample(const DataSample&) = delete;
  DataSample& operator=(const DataSample&) = delete;
  ~DataSample();

  // Appends a copy of edge to edges.
  void AddEdge(const DataEdge& edge) { edges.push_back(edge); }
  // Bytes the sample takes in a job buffer, walking the vectors.
  long long GetSize() const;
  // Sets num_node, num_edge, num_triangle and every num_attrib from the
  // vector lengths.
  void RefreshCounts();
};

#endif
