#include "data/DataSample.h"

DataSample::~DataSample() {
  for (DataNode* node : nodes) delete node;
  for (DataTriangle* triangle : triangles) delete triangle;
}

long long DataSample::GetSize() const {
  long long size = 8;
  for (const DataNode* node : nodes) size += node->GetSize();
  for (const DataEdge& edge : edges) size += edge.GetSize();
  for (const DataTriangle* triangle : triangles) size += triangle->GetSize();
  return size;
}

void DataSample::RefreshCounts() {
  num_node = static_cast<int>(nodes.size());
  num_edge = static_cast<int>(edges.size());
  num_triangle = static_cast<int>(triangles.size());
  for (DataNode* node : nodes) node->num_attrib = static_cast<int>(node->attrib_ids.size());
}
