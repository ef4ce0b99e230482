#include "data/SampleReader.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "data/StrictNumber.h"
#include "data/Tokenizer.h"

SampleReader::~SampleReader() { delete current_; }

bool SampleReader::Read(std::vector<DataSample*>* samples) {
  if (!reader_.Open(path_)) return false;
  reader_.set_max_line(limits_.max_line);
  current_ = new DataSample();
  std::string_view line;
  Tokens tokens;
  while (true) {
    const bool has_line = reader_.ReadLine(&line);
    if (has_line) {
      Tokenizer::Tokenize(line, &tokens);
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
  // Factor lines of a run without nodes join the next sample; after the
  // last one there is none to join.
  if (first_factor_line_ > 0) {
    return ErrorAt(first_factor_line_, "edge or triangle lines at the end of the file belong to no sample "
                                       "(no node line follows them)");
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
  const bool edge = kind == "#edge";
  if (edge || kind == "#triangle") {
    if (first_factor_line_ == 0) first_factor_line_ = reader_.line_number();
    return edge ? HandleEdge(tokens) : HandleTriangle(tokens);
  }
  // Color lines carry nothing the model uses.
  if (kind == "#color") return true;
  return HandleNode(tokens);
}

bool SampleReader::HandleEdge(const Tokens& tokens) {
  if (tokens.size() < 3) return Error("edge line needs two node positions");
  DataEdge edge;
  if (!ReadPosition(tokens[1], &edge.from) || !ReadPosition(tokens[2], &edge.to)) return false;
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
  if (!ReadPosition(tokens[1], &triangle.first) || !ReadPosition(tokens[2], &triangle.second) ||
      !ReadPosition(tokens[3], &triangle.third)) {
    return false;
  }
  // Without a kind the triangle is of kind 0.
  if (tokens.size() > 4 && !StrictNumber::ParseInt(tokens[4], &triangle.type)) {
    return Error("triangle kind '" + std::string(tokens[4]) + "' is not 0, 1 or 2");
  }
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
  if (current_->nodes.size() >= static_cast<size_t>(limits_.max_nodes)) {
    return Error("the sample has more than " + std::to_string(limits_.max_nodes) +
                 " nodes, the most its node ids can number");
  }
  if (!dicts_.fixed() && mark != '+' && mark != '?') {
    // Its first words are those of earlier versions, which scripts may look for.
    return Error("Data format wrong! Label must start with +/?, not " + DescribeMark(head));
  }
  // A node left half read goes with its sample: the read ends at the error.
  DataNode* node = current_->AddNode();
  if (dicts_.fixed()) {
    if (!FixedLabel(head, node)) return false;
  } else {
    node->label_kind = mark == '+' ? 0 : 1;
    node->label = CachedId(dicts_.label, &label_cache_, label_name);
  }
  for (size_t k = 1; k < tokens.size(); ++k) {
    if (!ReadAttribute(tokens[k])) return false;
  }
  return true;
}

bool SampleReader::ReadAttribute(std::string_view token) {
  // NAME:VALUE is split at its first colon; the value must be the rest,
  // whole, so that a second colon or a stray byte is no silent misreading.
  std::string_view name = token;
  std::string_view value_text;
  if (hasvalue_) {
    const size_t colon = token.find(':');
    name = token.substr(0, colon);
    if (colon != std::string_view::npos) value_text = token.substr(colon + 1);
    if (name.empty()) return Error("attribute '" + std::string(token) + "' is not NAME:VALUE");
  }
  int id;
  if (dicts_.fixed()) {
    if (!LookUp(*dicts_.fixed_attrib, name, "attribute", &id)) return false;
    if (id < 0) {  // unknown to the model: left out, value unread
      ++unseen_attributes_;
      unseen_attribute_names_.emplace(name);
      return true;
    }
  }
  double value = 1.0;
  if (hasvalue_) {
    if (value_text.empty() || value_text.find(':') != std::string_view::npos) {
      return Error("attribute '" + std::string(token) + "' is not NAME:VALUE");
    }
    if (!StrictNumber::ParseFiniteDouble(value_text, &value)) {
      return Error("attribute '" + std::string(token) + "': value '" + std::string(value_text) +
                   "' is not a finite number");
    }
  }
  if (!dicts_.fixed()) id = CachedId(dicts_.attrib, &attrib_cache_, name);
  current_->AddAttribute(id, value);
  return true;
}

bool SampleReader::FixedLabel(std::string_view head, DataNode* node) {
  const char mark = head[0];
  const std::string_view name = head.substr(1);
  node->label_kind = mark == '?' ? 1 : 0;
  if (!dicts_.strict_labels) return LookUp(*dicts_.fixed_label, name, "label", &node->label);
  if (mark != '+' && mark != '?') {
    return Error("a node line must start with '+' (known) or '?' (hidden), not " + DescribeMark(head));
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
  first_factor_line_ = 0;
  first_negative_.count = 0;
  largest_position_ = -1;
  current_->RefreshCounts();
  samples->push_back(current_);
  current_ = new DataSample();
  return true;
}

bool SampleReader::ReadPosition(std::string_view token, int* position) {
  if (StrictNumber::ParseInt(token, position)) return true;
  return Error("node position '" + std::string(token) + "' is not a whole number from 0 to " +
               std::to_string(INT_MAX));
}

std::string SampleReader::DescribeMark(std::string_view head) const {
  // A file saved with a byte-order mark starts with one on its first line.
  if (reader_.line_number() == 1 && head.substr(0, 3) == "\xEF\xBB\xBF") return "a byte-order mark";
  return "'" + std::string(1, head[0]) + "'";
}

bool SampleReader::ErrorAt(long long line, const std::string& what) {
  // what may quote the line, NUL bytes, control bytes and bytes of 128 and
  // above included: they are shown escaped, \0 and \xHH, so that the
  // message is one line of plain text.
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(what.size());
  for (const char c : what) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0) {
      shown += "\\0";
    } else if (byte < 0x20 || byte >= 0x7F) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    } else {
      shown += c;
    }
  }
  std::fprintf(stderr, "%s:%lld: %s\n", path_.c_str(), line, shown.c_str());
  return false;
}
