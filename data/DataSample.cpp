#include "data/DataSample.h"

#include <algorithm>

DataSample::~DataSample() {
  for (DataNode* node : nodes) delete node;
  for (DataEdge* block : edge_blocks_) delete[] block;
  for (DataTriangle* triangle : triangles) delete triangle;
}

DataEdge* DataSample::AddEdge(const DataEdge& edge) {
  if (block_used_ == block_size_) {
    block_size_ = block_size_ == 0 ? 16 : std::min(2 * block_size_, 1 << 16);
    edge_blocks_.push_back(new DataEdge[block_size_]);
    block_used_ = 0;
  }
  DataEdge* slot = &edge_blocks_.back()[block_used_++];
  *slot = edge;
  edges.push_back(slot);
  return slot;
}

long long DataSample::GetSize() const {
  long long size = 8;
  for (const DataNode* node : nodes) size += node->GetSize();
  for (const DataEdge* edge : edges) size += edge->GetSize();
  for (const DataTriangle* triangle : triangles) size += triangle->GetSize();
  return size;
}

void DataSample::RefreshCounts() {
  num_node = static_cast<int>(nodes.size());
  num_edge = static_cast<int>(edges.size());
  num_triangle = static_cast<int>(triangles.size());
  for (DataNode* node : nodes) node->num_attrib = static_cast<int>(node->attrib_ids.size());
}
