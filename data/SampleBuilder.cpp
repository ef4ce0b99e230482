/*
 * Turns a reader's stream of nodes, labels, edge types and triangles into DataSample objects.
 * Names become ids either through growing dictionaries or, when the model's dictionaries are
 * fixed, through lookups that may yield -1. One sample is open at a time: nodes and factors go
 * into it until FinishSample checks its positions, or CutPiece skips that check, and moves it to
 * the output vector. A failing call records a fault and its text and returns false or null. Finish
 * comes last, since it settles labels left open in samples already handed over.
 */
#include "data/SampleBuilder.h"

#include <algorithm>

SampleBuilder::SampleBuilder(const Dicts& dicts, std::vector<DataSample*>* samples, int max_nodes)
    : dicts_(dicts), samples_(samples), max_nodes_(max_nodes), current_(new DataSample()) {}

// Only the open sample is freed here; those already pushed into samples_ belong to the caller.
SampleBuilder::~SampleBuilder() { delete current_; }

// The false result lets callers record a fault and leave in one return statement.
bool SampleBuilder::Fail(Fault fault, const std::string& what) {
  fault_ = fault;
  error_ = what;
  return false;
}

// A code is an index into names. The ids are reset along with them, because an id remembered for
// an old name would be wrong for the new one at that index.
void SampleBuilder::SetNames(Table table, std::vector<std::string> names) {
  Names& t = tables_[static_cast<int>(table)];
  t.ids.assign(names.size(), kNotLooked);
  t.names = std::move(names);
}

DataNode* SampleBuilder::AddNode() {
  if (current_->nodes.size() >= static_cast<size_t>(max_nodes_)) {
    Fail(Fault::kTooManyNodes, "the sample has more than " + std::to_string(max_nodes_) +
                                   " nodes, the most its node ids can number");
    return nullptr;
  }
  return current_->AddNode();
}

int SampleBuilder::CachedId(MappingDict* dict, std::unordered_map<std::string_view, int>* cache,
                            std::string_view key) {
  auto it = cache->find(key);
  if (it != cache->end()) return it->second;
  key_.assign(key.data(), key.size());
  const int id = dict->GetId(key_);
  // The cache views the dictionary's own copy of the key: map nodes stay
  // where they are while the map grows, and the dictionary outlives us.
  cache->emplace(dict->key_to_id.find(key_)->first, id);
  return id;
}

// True does not mean found: a missing name gives true with id -1. With 5 entries, ids -1 to 4 pass
// and 5 is a fault.
bool SampleBuilder::LookUp(const MappingDict& dict, std::string_view key, const char* what, int* id) {
  key_.assign(key.data(), key.size());
  *id = dict.GetIdConst(key_);
  // A dictionary loaded from a file keeps the file's ids, which need not fit
  // the model built for its size; -1 reads as a name it does not hold.
  if (*id >= -1 && *id < dict.GetSize()) return true;
  return Fail(Fault::kDamagedDictionary, std::string(what) + " '" + std::string(key) + "' has id " +
                                             std::to_string(*id) + " in a dictionary of " +
                                             std::to_string(dict.GetSize()) + " entries");
}

bool SampleBuilder::FixedLabelId(std::string_view name, int* id) {
  if (!LookUp(*dicts_.fixed_label, name, "label", id)) return false;
  if (*id >= 0 || !dicts_.strict_labels) return true;
  return Fail(Fault::kUnknownLabel, "label '" + std::string(name) + "' is not one of the model's labels");
}

// The code must be below the number of names given to SetNames; it is not checked here.
bool SampleBuilder::Coded(Table table, int code, int* id) {
  Names& t = tables_[static_cast<int>(table)];
  int& known = t.ids[static_cast<size_t>(code)];
  if (known != kNotLooked) {
    *id = known;
    return true;
  }
  const std::string& name = t.names[static_cast<size_t>(code)];
  bool found = false;
  switch (table) {
    case Table::kLabel: found = LabelId(name, id); break;
    case Table::kAttribute: found = AttributeId(name, id); break;
    case Table::kEdgeType: found = EdgeType(name, id); break;
  }
  if (!found) return false;
  // A name the fixed dictionaries lack is counted as unseen at each use.
  if (*id >= 0) known = *id;
  return true;
}

// Needs a node added to the open sample first, as the label goes to the last one.
bool SampleBuilder::SetLabelAt(bool hidden, int code) {
  DataNode* node = current_->nodes.back();
  node->label_kind = hidden ? 1 : 0;
  return Coded(Table::kLabel, code, &node->label);
}

// With growing dictionaries the node's position is noted so that Finish can fill in a label; with
// fixed ones the -1 stays.
void SampleBuilder::SetUntoldLabel() {
  DataNode* node = current_->nodes.back();
  node->label_kind = 1;
  node->label = -1;
  if (!dicts_.fixed()) current_untold_.push_back(static_cast<int>(current_->nodes.size()) - 1);
}

bool SampleBuilder::FixedAttributeId(std::string_view name, int* id) {
  if (!LookUp(*dicts_.fixed_attrib, name, "attribute", id)) return false;
  if (*id < 0) {  // unknown to the model: left out
    ++unseen_attributes_;
    unseen_attribute_names_.emplace(name);
  }
  return true;
}

bool SampleBuilder::AttributeIdAt(int code, int* id) { return Coded(Table::kAttribute, code, id); }

bool SampleBuilder::EdgeType(std::string_view name, int* type) {
  if (!dicts_.fixed()) {
    key_.assign(name.data(), name.size());
    *type = dicts_.edge_type->GetId(key_);
    return true;
  }
  if (!LookUp(*dicts_.fixed_edge_type, name, "edge type", type)) return false;
  if (*type < 0) {  // a type the model was not trained with
    ++unseen_edges_;
    unseen_edge_type_names_.emplace(name);
  }
  return true;
}

bool SampleBuilder::EdgeTypeAt(int code, int* type) { return Coded(Table::kEdgeType, code, type); }

// Positions are not checked against the nodes yet, because a triangle may come before the nodes it
// names. The kind is checked before allocation, so a refusal leaves nothing behind.
bool SampleBuilder::AddTriangle(int first, int second, int third, int kind, long long tag) {
  if (kind < 0 || kind > 2) {
    return Fail(Fault::kTriangleKind, "triangle kind " + std::to_string(kind) + " is not 0, 1 or 2");
  }
  DataTriangle* triangle = new DataTriangle();
  triangle->first = first;
  triangle->second = second;
  triangle->third = third;
  triangle->type = kind;
  current_->triangles.push_back(triangle);
  NoteFactor({tag, {first, second, third}, 3});
  return true;
}

// Each place that holds a label id has to follow the renumbering: the name cache, the code table
// and the open sample. Samples already in samples_ are not touched, so this must run before any
// sample with label ids is handed over.
void SampleBuilder::SortFirstLabels() {
  const std::vector<int> new_id = dicts_.label->RenumberSorted();
  for (auto& entry : label_cache_) entry.second = new_id[entry.second];
  for (int& id : tables_[static_cast<int>(Table::kLabel)].ids) {
    if (id != kNotLooked) id = new_id[id];
  }
  // Untold labels are -1 until Finish.
  for (DataNode* node : current_->nodes) {
    if (node->label >= 0) node->label = new_id[node->label];
  }
}

int SampleBuilder::PendingFactor::Largest() const {
  int largest = positions[0];
  for (int k = 1; k < count; ++k) largest = std::max(largest, positions[k]);
  return largest;
}

void SampleBuilder::NoteFactor(const PendingFactor& factor) {
  bool negative = false;
  for (int k = 0; k < factor.count; ++k) negative = negative || factor.positions[k] < 0;
  if (negative && first_negative_.count == 0) first_negative_ = factor;
  const int largest = factor.Largest();
  // A factor reaching no further than an earlier one cannot be the first to fail. With no nodes
  // yet and largest positions 5, 3, 7, only 5 and 7 are kept.
  if (largest <= largest_position_) return;
  largest_position_ = largest;
  if (static_cast<size_t>(largest) >= current_->nodes.size()) pending_.push_back(factor);
}

bool SampleBuilder::FinishSample() {
  const int num_node = static_cast<int>(current_->nodes.size());
  const PendingFactor* failed = nullptr;
  for (const PendingFactor& factor : pending_) {
    if (factor.Largest() < num_node) continue;
    failed = &factor;
    break;
  }
  // A negative position fails whatever the node count, so the smaller tag decides which fault is
  // reported.
  if (first_negative_.count > 0 && (failed == nullptr || first_negative_.tag < failed->tag)) {
    failed = &first_negative_;
  }
  if (failed != nullptr) {
    for (int k = 0; k < failed->count; ++k) {
      const int position = failed->positions[k];
      if (position >= 0 && position < num_node) continue;
      factor_fault_ = {failed->tag, position, num_node};
      return Fail(Fault::kPosition, "node position " + std::to_string(position) +
                                        " is outside its sample, which has " + std::to_string(num_node) +
                                        " nodes");
    }
  }
  pending_.clear();
  first_negative_.count = 0;
  largest_position_ = -1;
  // Must precede the push_back: the current size of samples_ is the index this sample is about to
  // get.
  for (const int node : current_untold_) untold_.emplace_back(static_cast<int>(samples_->size()), node);
  current_untold_.clear();
  current_->RefreshCounts();
  samples_->push_back(current_);
  current_ = new DataSample();
  return true;
}

// Positions go unchecked because a piece's factors may name nodes of a neighbouring piece;
// RangeReader checks them once the pieces are joined.
void SampleBuilder::CutPiece() {
  pending_.clear();
  first_negative_.count = 0;
  largest_position_ = -1;
  current_untold_.clear();
  current_->RefreshCounts();
  samples_->push_back(current_);
  current_ = new DataSample();
}

void SampleBuilder::Finish() {
  // With an empty label dictionary there is no id 0 to give.
  if (dicts_.fixed() || dicts_.label->GetSize() == 0) return;
  for (const auto& [sample, node] : untold_) (*samples_)[static_cast<size_t>(sample)]->nodes[node]->label = 0;
}

// Uses and distinct names are counted apart: one unknown attribute met three times gives 3
// attributes and 1 name.
SampleBuilder::Unseen SampleBuilder::unseen() const {
  Unseen unseen;
  unseen.attributes = unseen_attributes_;
  unseen.attribute_names = static_cast<long long>(unseen_attribute_names_.size());
  unseen.edges = unseen_edges_;
  unseen.edge_type_names = static_cast<long long>(unseen_edge_type_names_.size());
  return unseen;
}
