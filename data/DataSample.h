#ifndef LANTHIX_DATA_DATASAMPLE_H
#define LANTHIX_DATA_DATASAMPLE_H

#include <vector>

#include "data/DataEdge.h"
#include "data/DataNode.h"
#include "data/DataTriangle.h"

// One graph: nodes (a node's position is its index everywhere), edges and
// triangles. Owns everything its vectors point to; edges come from AddEdge,
// which keeps them in blocks of the sample's own (a graph of millions of
// edges would otherwise spend more on heap blocks than on the edges).
class DataSample {
 public:
  int num_node = 0;
  int num_edge = 0;
  int num_triangle = 0;
  std::vector<DataNode*> nodes;
  std::vector<DataEdge*> edges;
  std::vector<DataTriangle*> triangles;

  DataSample() = default;
  DataSample(const DataSample&) = delete;
  DataSample& operator=(const DataSample&) = delete;
  ~DataSample();

  // Appends a copy of edge to edges.
  DataEdge* AddEdge(const DataEdge& edge);
  // Bytes the sample takes in a job buffer, walking the vectors.
  long long GetSize() const;
  // Sets num_node, num_edge, num_triangle and every num_attrib from the
  // vector lengths.
  void RefreshCounts();

 private:
  std::vector<DataEdge*> edge_blocks_;  // arrays, each block_size_ twice the last
  int block_used_ = 0;
  int block_size_ = 0;
};

#endif
