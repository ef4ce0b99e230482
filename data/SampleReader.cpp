#include "data/SampleReader.h"

#include <cstdio>

#include "data/CommonUtil.h"

SampleReader::~SampleReader() { delete current_; }

bool SampleReader::Read(std::vector<DataSample*>* samples) {
  if (!reader_.Open(path_)) return false;
  current_ = new DataSample();
  std::string line;
  while (true) {
    const bool has_line = reader_.ReadLine(&line);
    if (has_line) {
      const std::vector<std::string> tokens = CommonUtil::StringTokenize(line);
      // A line without tokens (empty, blanks only, or a lone \r) separates samples.
      if (!tokens.empty()) {
        if (!HandleLine(tokens)) return false;
        continue;
      }
    } else if (reader_.failed()) {
      return false;
    }
    if (!current_->nodes.empty() && !FinishSample(samples)) return false;
    if (!has_line) break;
  }
  return true;
}

bool SampleReader::HandleLine(const std::vector<std::string>& tokens) {
  const std::string& kind = tokens[0];
  if (kind == "#edge") return HandleEdge(tokens);
  if (kind == "#triangle") return HandleTriangle(tokens);
  // Color lines carry nothing the model uses.
  if (kind == "#color") return true;
  return HandleNode(tokens);
}

bool SampleReader::HandleEdge(const std::vector<std::string>& tokens) {
  if (tokens.size() < 3) return Error("edge line needs two node positions");
  DataEdge edge;
  edge.from = CommonUtil::ToInt(tokens[1]);
  edge.to = CommonUtil::ToInt(tokens[2]);
  if (tokens.size() > 3) {
    if (dicts_.fixed()) {
      if (!LookUp(*dicts_.fixed_edge_type, tokens[3], "edge type", &edge.type)) return false;
      if (edge.type < 0) return true;  // a type the model was not trained with
    } else {
      edge.type = dicts_.edge_type->GetId(tokens[3]);
    }
  }
  current_->edges.push_back(new DataEdge(edge));
  pending_.push_back({reader_.line_number(), {edge.from, edge.to, 0}, 2});
  return true;
}

bool SampleReader::HandleTriangle(const std::vector<std::string>& tokens) {
  if (tokens.size() < 4) return Error("triangle line needs three node positions");
  DataTriangle triangle;
  triangle.first = CommonUtil::ToInt(tokens[1]);
  triangle.second = CommonUtil::ToInt(tokens[2]);
  triangle.third = CommonUtil::ToInt(tokens[3]);
  if (tokens.size() > 4) triangle.type = CommonUtil::ToInt(tokens[4]);
  if (triangle.type < 0 || triangle.type > 2) {
    return Error("triangle kind " + std::to_string(triangle.type) + " is not 0, 1 or 2");
  }
  current_->triangles.push_back(new DataTriangle(triangle));
  pending_.push_back(
      {reader_.line_number(), {triangle.first, triangle.second, triangle.third}, 3});
  return true;
}

bool SampleReader::HandleNode(const std::vector<std::string>& tokens) {
  const std::string& head = tokens[0];
  const char mark = head[0];
  const std::string label_name = head.substr(1);
  DataNode* node = new DataNode();
  if (dicts_.fixed()) {
    node->label_kind = mark == '?' ? 1 : 0;
    if (!LookUp(*dicts_.fixed_label, label_name, "label", &node->label)) {
      delete node;
      return false;
    }
  } else {
    if (mark != '+' && mark != '?') {
      delete node;
      std::fprintf(stderr, "Data format wrong! Label must start with +/?\n");
      return Error("a node line must start with '+' (known) or '?' (hidden), not '" +
                   std::string(1, mark) + "'");
    }
    node->label_kind = mark == '+' ? 0 : 1;
    node->label = dicts_.label->GetId(label_name);
  }
  for (size_t k = 1; k < tokens.size(); ++k) {
    if (!ReadAttribute(tokens[k], node)) {
      delete node;
      return false;
    }
  }
  node->num_attrib = static_cast<int>(node->attrib_ids.size());
  current_->nodes.push_back(node);
  return true;
}

bool SampleReader::ReadAttribute(const std::string& token, DataNode* node) {
  std::string name = token;
  double value = 1.0;
  std::vector<std::string> pieces;
  if (hasvalue_) {
    pieces = CommonUtil::StringSplit(token, ':');
    name = pieces.empty() ? std::string() : pieces[0];
  }
  int id;
  if (dicts_.fixed()) {
    if (!LookUp(*dicts_.fixed_attrib, name, "attribute", &id)) return false;
    if (id < 0) return true;  // unknown to the model: left out, value unread
  }
  if (hasvalue_) {
    if (pieces.size() < 2) return Error("attribute '" + token + "' is not NAME:VALUE");
    value = CommonUtil::ToDouble(pieces[1]);
  }
  if (!dicts_.fixed()) id = dicts_.attrib->GetId(name);
  node->attrib_ids.push_back(id);
  node->attrib_values.push_back(value);
  return true;
}

bool SampleReader::LookUp(const MappingDict& dict, const std::string& key, const char* what, int* id) {
  *id = dict.GetIdConst(key);
  // A dictionary loaded from a file keeps the file's ids, which need not fit
  // the model built for its size; -1 reads as a name it does not hold.
  if (*id >= -1 && *id < dict.GetSize()) return true;
  return Error(std::string(what) + " '" + key + "' has id " + std::to_string(*id) +
               " in a dictionary of " + std::to_string(dict.GetSize()) + " entries");
}

bool SampleReader::FinishSample(std::vector<DataSample*>* samples) {
  const int num_node = static_cast<int>(current_->nodes.size());
  for (const PendingFactor& factor : pending_) {
    for (int k = 0; k < factor.count; ++k) {
      const int position = factor.positions[k];
      if (position >= 0 && position < num_node) continue;
      std::fprintf(stderr, "%s:%d: node position %d is outside its sample, which has %d nodes\n",
                   path_.c_str(), factor.line, position, num_node);
      return false;
    }
  }
  pending_.clear();
  current_->RefreshCounts();
  samples->push_back(current_);
  current_ = new DataSample();
  return true;
}

bool SampleReader::Error(const std::string& what) {
  std::fprintf(stderr, "%s:%d: %s\n", path_.c_str(), reader_.line_number(), what.c_str());
  return false;
}
