/*
 * Builds a graph sample in memory, then shrinks what it holds. Nodes are carved out of blocks that
 * never move, so the pointers in nodes stay valid as the sample grows, and each node finds its
 * attributes by an offset into arrays shared by the whole sample. Adding nodes and joining pieces
 * come first; coding values, narrowing ids and releasing edges come after, since they empty the
 * vectors the earlier steps work on.
 */
#include "data/DataSample.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

// Nodes are freed by block, not through nodes, whose pointers lead into the middle of these
// arrays.
DataSample::~DataSample() {
  for (DataNode* block : node_blocks_) delete[] block;
  for (DataTriangle* triangle : triangles) delete triangle;
}

DataNode* DataSample::AddNode() {
  if (block_used_ == block_size_) {
    block_size_ = block_size_ == 0 ? 16 : std::min(2 * block_size_, 1 << 16);
    node_blocks_.push_back(new DataNode[block_size_]);
    block_used_ = 0;
  }
  DataNode* node = &node_blocks_.back()[block_used_++];
  // The node's attributes start where the arrays end now, so they must be added before the next
  // node is.
  node->set_attrib_start(static_cast<long long>(attrib_ids.size()));
  nodes.push_back(node);
  return node;
}

namespace {

// Appends the vector of each piece that field picks to whole, freeing it.
template <typename T, typename Field>
void AppendAll(std::vector<T>* whole, const std::vector<DataSample*>& pieces, Field field) {
  size_t total = whole->size();
  for (DataSample* piece : pieces) total += field(piece)->size();
  whole->reserve(total);
  for (DataSample* piece : pieces) {
    std::vector<T>* part = field(piece);
    whole->insert(whole->end(), part->begin(), part->end());
    // Swapping with an empty vector gives the memory back, where clear would keep the capacity.
    std::vector<T>().swap(*part);
  }
}

}  // namespace

void DataSample::Absorb(const std::vector<DataSample*>& pieces) {
  long long shift = static_cast<long long>(attrib_ids.size());
  for (DataSample* piece : pieces) {
    // With 5 ids here and pieces of 3 and 4, the shifts are 5 and 8. This must precede AppendAll,
    // which empties the pieces' vectors.
    for (DataNode* node : piece->nodes) node->set_attrib_start(node->attrib_start() + shift);
    shift += static_cast<long long>(piece->attrib_ids.size());
    node_blocks_.insert(node_blocks_.end(), piece->node_blocks_.begin(), piece->node_blocks_.end());
    // The blocks now belong to this sample; left in the piece, they would be deleted twice.
    piece->node_blocks_.clear();
    piece->block_used_ = piece->block_size_ = 0;
  }
  // The last block may be a piece's: a node added later starts a new one.
  block_used_ = block_size_;
  AppendAll(&nodes, pieces, [](DataSample* p) { return &p->nodes; });
  AppendAll(&edges, pieces, [](DataSample* p) { return &p->edges; });
  AppendAll(&triangles, pieces, [](DataSample* p) { return &p->triangles; });
  AppendAll(&attrib_ids, pieces, [](DataSample* p) { return &p->attrib_ids; });
  AppendAll(&attrib_values, pieces, [](DataSample* p) { return &p->attrib_values; });
  RefreshCounts();
  for (DataSample* piece : pieces) piece->RefreshCounts();
}

bool DataSample::CodeValues() {
  if (values_coded()) return true;
  if (attrib_values.empty()) return false;
  std::unordered_map<uint64_t, uint16_t> code_of;
  std::vector<double> table;
  std::vector<uint16_t> codes(attrib_values.size());
  for (size_t k = 0; k < attrib_values.size(); ++k) {
    // Keyed by bits, 0.0 and -0.0 get separate codes, and a NaN matches itself.
    uint64_t bits = 0;
    std::memcpy(&bits, &attrib_values[k], sizeof bits);
    const auto found = code_of.emplace(bits, static_cast<uint16_t>(table.size()));
    if (found.second) {
      // At 65536 entries the code cast above has wrapped to 0; returning here keeps it from being
      // used.
      if (table.size() == 65536) return false;
      table.push_back(attrib_values[k]);
    }
    codes[k] = found.first->second;
  }
  value_codes_ = std::move(codes);
  value_table_ = std::move(table);
  std::vector<double>().swap(attrib_values);
  return true;
}

bool DataSample::NarrowIds() {
  if (ids_narrowed_) return true;
  for (const int id : attrib_ids) {
    if (id < 0 || id > 65535) return false;
  }
  narrow_ids_.assign(attrib_ids.begin(), attrib_ids.end());
  std::vector<int>().swap(attrib_ids);
  ids_narrowed_ = true;
  return true;
}

// One node with 2 attributes and one edge give 8 + 32 + 12 = 52.
long long DataSample::GetSize() const {
  long long size = 8;
  for (const DataNode* node : nodes) size += node->GetSize();
  for (const DataEdge& edge : edges) size += edge.GetSize();
  for (const DataTriangle* triangle : triangles) size += triangle->GetSize();
  return size;
}

bool DataSample::ReleaseEdges() {
  if (edges_released_) return true;
  for (const DataEdge& edge : edges) {
    if (edge.from == edge.to) return false;
  }
  for (const DataTriangle* t : triangles) {
    if (t->first == t->second || t->first == t->third || t->second == t->third) return false;
  }
  // Counted before the list is emptied, as its length is lost afterwards.
  num_edge = static_cast<int>(edges.size());
  std::vector<DataEdge>().swap(edges);
  edges_released_ = true;
  return true;
}

void DataSample::RefreshCounts() {
  num_node = static_cast<int>(nodes.size());
  if (!edges_released_) num_edge = static_cast<int>(edges.size());
  num_triangle = static_cast<int>(triangles.size());
}
