#ifndef LANTHIX_DATA_DATASAMPLE_H
#define LANTHIX_DATA_DATASAMPLE_H

#include <vector>

#include "data/DataEdge.h"
#include "data/DataNode.h"
#include "data/DataTriangle.h"

// One graph: nodes (a node's position is its index everywhere), edges and
// triangles. Owns everything its vectors point to. The edges are held by
// value, side by side: a graph of millions of edges would spend more on a
// pointer per edge than on the edge. For the same reason the nodes come
// from AddNode, which keeps them in blocks of the sample's own, and their
// attributes lie in two arrays of the sample, node after node, rather than
// in two heap blocks per node.
class DataSample {
 public:
  int num_node = 0;
  int num_edge = 0;
  int num_triangle = 0;
  std::vector<DataNode*> nodes;
  std::vector<DataEdge> edges;
  std::vector<DataTriangle*> triangles;
  std::vector<int> attrib_ids;
  std::vector<double> attrib_values;

  DataSample() = default;
  DataSample(const DataSample&) = delete;
  DataSample& operator=(const DataSample&) = delete;
  ~DataSample();

  // Appends a node without attributes to nodes.
  DataNode* AddNode();
  // Appends an attribute to the node added last.
  void AddAttribute(int id, double value) {
    attrib_ids.push_back(id);
    attrib_values.push_back(value);
    ++nodes.back()->num_attrib;
  }
  // The node's num_attrib attribute ids and values.
  const int* AttribIds(const DataNode& node) const { return attrib_ids.data() + node.attrib_start; }
  const double* AttribValues(const DataNode& node) const { return attrib_values.data() + node.attrib_start; }
  // Appends a copy of edge to edges.
  void AddEdge(const DataEdge& edge) { edges.push_back(edge); }
  // Frees the edge list once a factor graph holds every edge and its users
  // read them there: on a large sample it is as large as a tenth of all the
  // training takes. num_edge still counts the edges, and RefreshCounts
  // leaves it so. Only a sample whose edges and triangles all name distinct
  // nodes, whose graph holds its edges as they are, releases them: with a
  // node named twice the list stays, and the result is false.
  bool ReleaseEdges();
  bool edges_released() const { return edges_released_; }
  // Bytes the sample takes in a job buffer, walking the vectors.
  long long GetSize() const;
  // Sets num_node, num_edge and num_triangle from the vector lengths.
  void RefreshCounts();

 private:
  std::vector<DataNode*> node_blocks_;  // arrays, each block_size_ twice the last
  int block_used_ = 0;
  int block_size_ = 0;
  bool edges_released_ = false;
};

#endif
