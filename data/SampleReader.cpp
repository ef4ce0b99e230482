#include "data/SampleReader.h"

#include <algorithm>
#include <cstdio>

#include "data/CommonUtil.h"

SampleReader::~SampleReader() { delete current_; }

bool SampleReader::Read(std::vector<DataSample*>* samples) {
  if (!reader_.Open(path_)) return false;
  current_ = new DataSample();
  std::string_view line;
  Tokens tokens;
  while (true) {
    const bool has_line = reader_.ReadLine(&line);
    if (has_line) {
      CommonUtil::TokenizeViews(line, &tokens);
      // A line without tokens (empty, blanks only, or a lone \r) separates samples.
      if (!tokens.empty()) {
        if (!HandleLine(tokens)) return false;
        continue;
      }
    } else if (reader_.failed()) {
      return false;
    }
    if (first_block_) {
      first_block_ = false;
      if (dicts_.sort_first_labels) SortFirstLabels();
    }
    if (!current_->nodes.empty() && !FinishSample(samples)) return false;
    if (!has_line) break;
  }
  return true;
}

int SampleReader::CachedId(MappingDict* dict, std::unordered_map<std::string_view, int>* cache,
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

bool SampleReader::HandleLine(const Tokens& tokens) {
  const std::string_view kind = tokens[0];
  if (kind == "#edge") return HandleEdge(tokens);
  if (kind == "#triangle") return HandleTriangle(tokens);
  // Color lines carry nothing the model uses.
  if (kind == "#color") return true;
  return HandleNode(tokens);
}

bool SampleReader::HandleEdge(const Tokens& tokens) {
  if (tokens.size() < 3) return Error("edge line needs two node positions");
  DataEdge edge;
  edge.from = CommonUtil::TokenToInt(tokens[1]);
  edge.to = CommonUtil::TokenToInt(tokens[2]);
  if (tokens.size() > 3) {
    if (dicts_.fixed()) {
      if (!LookUp(*dicts_.fixed_edge_type, tokens[3], "edge type", &edge.type)) return false;
      if (edge.type < 0) {  // a type the model was not trained with
        ++unseen_edges_;
        unseen_edge_type_names_.emplace(tokens[3]);
        return true;
      }
    } else {
      key_.assign(tokens[3].data(), tokens[3].size());
      edge.type = dicts_.edge_type->GetId(key_);
    }
  }
  current_->AddEdge(edge);
  NoteFactor({reader_.line_number(), {edge.from, edge.to, 0}, 2});
  return true;
}

bool SampleReader::HandleTriangle(const Tokens& tokens) {
  if (tokens.size() < 4) return Error("triangle line needs three node positions");
  DataTriangle triangle;
  triangle.first = CommonUtil::TokenToInt(tokens[1]);
  triangle.second = CommonUtil::TokenToInt(tokens[2]);
  triangle.third = CommonUtil::TokenToInt(tokens[3]);
  if (tokens.size() > 4) triangle.type = CommonUtil::TokenToInt(tokens[4]);
  if (triangle.type < 0 || triangle.type > 2) {
    return Error("triangle kind " + std::to_string(triangle.type) + " is not 0, 1 or 2");
  }
  current_->triangles.push_back(new DataTriangle(triangle));
  NoteFactor({reader_.line_number(), {triangle.first, triangle.second, triangle.third}, 3});
  return true;
}

bool SampleReader::HandleNode(const Tokens& tokens) {
  const std::string_view head = tokens[0];
  const char mark = head[0];
  const std::string_view label_name = head.substr(1);
  // A node left half read goes with its sample: the read ends at the error.
  DataNode* node = current_->AddNode();
  if (dicts_.fixed()) {
    if (!FixedLabel(mark, label_name, node)) return false;
  } else {
    if (mark != '+' && mark != '?') {
      std::fprintf(stderr, "Data format wrong! Label must start with +/?\n");
      return Error("a node line must start with '+' (known) or '?' (hidden), not '" +
                   std::string(1, mark) + "'");
    }
    node->label_kind = mark == '+' ? 0 : 1;
    node->label = CachedId(dicts_.label, &label_cache_, label_name);
  }
  for (size_t k = 1; k < tokens.size(); ++k) {
    if (!ReadAttribute(tokens[k])) return false;
  }
  return true;
}

namespace {

// The first and second non-empty pieces of the token between colons, as
// CommonUtil::StringSplit cuts it; false when there is no second piece.
bool SplitNameValue(std::string_view token, std::string_view* name, std::string_view* value) {
  std::string_view pieces[2];
  int found = 0;
  size_t start = 0;
  for (size_t i = 0; i <= token.size() && found < 2; ++i) {
    if (i < token.size() && token[i] != ':') continue;
    if (i > start) pieces[found++] = token.substr(start, i - start);
    start = i + 1;
  }
  *name = pieces[0];
  *value = pieces[1];
  return found == 2;
}

}  // namespace

bool SampleReader::ReadAttribute(std::string_view token) {
  std::string_view name = token;
  std::string_view value_text;
  bool has_value = false;
  double value = 1.0;
  if (hasvalue_) has_value = SplitNameValue(token, &name, &value_text);
  int id;
  if (dicts_.fixed()) {
    if (!LookUp(*dicts_.fixed_attrib, name, "attribute", &id)) return false;
    if (id < 0) {  // unknown to the model: left out, value unread
      ++unseen_attributes_;
      unseen_attribute_names_.emplace(name);
      return true;
    }
  }
  if (hasvalue_) {
    if (!has_value) return Error("attribute '" + std::string(token) + "' is not NAME:VALUE");
    // The value piece ends at a colon, white space or the end of the line,
    // where strtod stops as at the end of a string.
    value = CommonUtil::TokenToDouble(value_text);
  }
  if (!dicts_.fixed()) id = CachedId(dicts_.attrib, &attrib_cache_, name);
  current_->AddAttribute(id, value);
  return true;
}

bool SampleReader::FixedLabel(char mark, std::string_view name, DataNode* node) {
  node->label_kind = mark == '?' ? 1 : 0;
  if (!dicts_.strict_labels) return LookUp(*dicts_.fixed_label, name, "label", &node->label);
  if (mark != '+' && mark != '?') {
    return Error("a node line must start with '+' (known) or '?' (hidden), not '" + std::string(1, mark) + "'");
  }
  if (mark == '?' && name.empty()) {
    node->label = -1;
    return true;
  }
  if (!LookUp(*dicts_.fixed_label, name, "label", &node->label)) return false;
  if (node->label >= 0) return true;
  return Error("label '" + std::string(name) + "' is not one of the model's labels" +
               (mark == '?' ? " (a bare '?' marks a hidden node of unknown label)" : ""));
}

SampleReader::Unseen SampleReader::unseen() const {
  Unseen unseen;
  unseen.attributes = unseen_attributes_;
  unseen.attribute_names = static_cast<long long>(unseen_attribute_names_.size());
  unseen.edges = unseen_edges_;
  unseen.edge_type_names = static_cast<long long>(unseen_edge_type_names_.size());
  return unseen;
}

bool SampleReader::LookUp(const MappingDict& dict, std::string_view key, const char* what, int* id) {
  // key views the line, never key_, which the message below still reads.
  key_.assign(key.data(), key.size());
  *id = dict.GetIdConst(key_);
  // A dictionary loaded from a file keeps the file's ids, which need not fit
  // the model built for its size; -1 reads as a name it does not hold.
  if (*id >= -1 && *id < dict.GetSize()) return true;
  return Error(std::string(what) + " '" + std::string(key) + "' has id " + std::to_string(*id) +
               " in a dictionary of " + std::to_string(dict.GetSize()) + " entries");
}

void SampleReader::SortFirstLabels() {
  MappingDict* dict = dicts_.label;
  // The map holds the names sorted: its order gives the new ids.
  std::vector<int> new_id(dict->keys.size());
  int rank = 0;
  for (auto& entry : dict->key_to_id) {
    new_id[entry.second] = rank;
    entry.second = rank;
    dict->keys[rank] = entry.first;
    ++rank;
  }
  for (auto& entry : label_cache_) entry.second = new_id[entry.second];
  for (DataNode* node : current_->nodes) node->label = new_id[node->label];
}

int SampleReader::PendingFactor::Largest() const {
  int largest = positions[0];
  for (int k = 1; k < count; ++k) largest = std::max(largest, positions[k]);
  return largest;
}

void SampleReader::NoteFactor(const PendingFactor& factor) {
  bool negative = false;
  for (int k = 0; k < factor.count; ++k) negative = negative || factor.positions[k] < 0;
  if (negative && first_negative_.count == 0) first_negative_ = factor;
  const int largest = factor.Largest();
  if (largest <= largest_position_) return;
  largest_position_ = largest;
  if (static_cast<size_t>(largest) >= current_->nodes.size()) pending_.push_back(factor);
}

bool SampleReader::FinishSample(std::vector<DataSample*>* samples) {
  const int num_node = static_cast<int>(current_->nodes.size());
  const PendingFactor* failed = nullptr;
  for (const PendingFactor& factor : pending_) {
    if (factor.Largest() < num_node) continue;
    failed = &factor;
    break;
  }
  if (first_negative_.count > 0 && (failed == nullptr || first_negative_.line < failed->line)) {
    failed = &first_negative_;
  }
  if (failed != nullptr) {
    for (int k = 0; k < failed->count; ++k) {
      const int position = failed->positions[k];
      if (position >= 0 && position < num_node) continue;
      std::fprintf(stderr, "%s:%lld: node position %d is outside its sample, which has %d nodes\n",
                   path_.c_str(), failed->line, position, num_node);
      return false;
    }
  }
  pending_.clear();
  first_negative_.count = 0;
  largest_position_ = -1;
  current_->RefreshCounts();
  samples->push_back(current_);
  current_ = new DataSample();
  return true;
}

bool SampleReader::Error(const std::string& what) {
  // what may quote the line, NUL bytes and all: they are shown as \0 so that
  // the message goes on past them.
  std::string shown;
  shown.reserve(what.size());
  for (const char c : what) {
    if (c == '\0') {
      shown += "\\0";
    } else {
      shown += c;
    }
  }
  std::fprintf(stderr, "%s:%lld: %s\n", path_.c_str(), reader_.line_number(), shown.c_str());
  return false;
}
