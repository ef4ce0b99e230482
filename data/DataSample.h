#ifndef LANTHIX_DATA_DATASAMPLE_H
#define LANTHIX_DATA_DATASAMPLE_H

#include <cstdint>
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
  // The node's num_attrib attribute ids and values: the ids until
  // NarrowIds, the values as the reader stored them, until CodeValues.
  const int* AttribIds(const DataNode& node) const { return attrib_ids.data() + node.attrib_start(); }
  const double* AttribValues(const DataNode& node) const { return attrib_values.data() + node.attrib_start(); }
  // A node's attribute values, k from 0 to num_attrib - 1, whether or not
  // they are coded: the same doubles either way.
  struct ValueView {
    const double* plain;   // null once coded
    const uint16_t* code;  // into table
    const double* table;
    double operator[](int k) const { return plain != nullptr ? plain[k] : table[code[k]]; }
  };
  ValueView Values(const DataNode& node) const {
    if (value_table_.empty()) return {attrib_values.data() + node.attrib_start(), nullptr, nullptr};
    return {nullptr, value_codes_.data() + node.attrib_start(), value_table_.data()};
  }
  // Keeps each attribute value as a 16-bit code into a table of the
  // sample's distinct values, when there are at most 65536 of them, and
  // frees attrib_values: a quarter of the bytes where the values repeat,
  // as values of few digits and files without values do. False, with
  // nothing changed, when there are more. Values are told apart by their
  // bits. Readers of the values then go through Values.
  bool CodeValues();
  bool values_coded() const { return !value_table_.empty(); }
  // A node's attribute ids, k from 0 to num_attrib - 1, whether or not
  // they are narrowed: the same ids either way.
  struct IdView {
    const int* plain;        // null once narrowed
    const uint16_t* narrow;
    int operator[](int k) const { return plain != nullptr ? plain[k] : narrow[k]; }
  };
  IdView Ids(const DataNode& node) const {
    if (!ids_narrowed_) return {attrib_ids.data() + node.attrib_start(), nullptr};
    return {nullptr, narrow_ids_.data() + node.attrib_start()};
  }
  // Keeps the attribute ids in 16 bits, when every id is below 65536, and
  // frees attrib_ids: half of their bytes, for the usual count of
  // attribute types. False, with nothing changed, when some id is larger.
  // Readers of the ids then go through Ids.
  bool NarrowIds();
  bool ids_narrowed() const { return ids_narrowed_; }
  // Appends a copy of edge to edges.
  void AddEdge(const DataEdge& edge) { edges.push_back(edge); }
  // Appends the nodes and factors of pieces, in order, after its own and
  // leaves the pieces empty: a sample read in pieces becomes the one read
  // whole. Each array grows once, to its final size, and a piece's array is
  // freed as soon as it is copied, so that the pieces and the whole are
  // not held twice over.
  void Absorb(const std::vector<DataSample*>& pieces);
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
  std::vector<uint16_t> value_codes_;
  std::vector<double> value_table_;  // empty until CodeValues
  bool ids_narrowed_ = false;
  std::vector<uint16_t> narrow_ids_;
};

#endif
