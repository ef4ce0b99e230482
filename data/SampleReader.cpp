#include "data/SampleReader.h"

#include <climits>
#include <cstdio>

#include "data/StrictNumber.h"
#include "data/Tokenizer.h"

bool SampleReader::Read(std::vector<DataSample*>* samples) {
  if (!reader_.Open(path_, !piece_)) return false;
  if (piece_ && !reader_.SetRange(range_begin_, range_end_)) return false;
  reader_.set_max_line(limits_.max_line);
  builder_ = std::make_unique<SampleBuilder>(dicts_, samples, limits_.max_nodes);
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
    if (piece_) {
      if (!BreakPiece(has_line)) return false;
      if (!has_line) return true;
      continue;
    }
    if (first_block_) {
      first_block_ = false;
      if (dicts_.sort_first_labels) builder_->SortFirstLabels();
    }
    if (builder_->has_nodes() && !FinishSample()) return false;
    if (!has_line) break;
  }
  // Factor lines of a run without nodes join the next sample; after the
  // last one there is none to join.
  if (first_factor_line_ > 0) {
    return ErrorAt(first_factor_line_, "edge or triangle lines at the end of the file belong to no sample "
                                       "(no node line follows them)");
  }
  builder_->Finish();
  return true;
}

bool SampleReader::BreakPiece(bool has_line) {
  if (!has_line || !cut_) {
    if (has_line) {
      cut_ = true;
      head_labels_ = dicts_.label->GetSize();
    }
    builder_->CutPiece();
    return true;
  }
  return !builder_->has_nodes() || FinishSample();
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
  int from, to;
  if (!ReadPosition(tokens[1], &from) || !ReadPosition(tokens[2], &to)) return false;
  int type = piece_ ? kUntypedEdge : 0;
  if (tokens.size() > 3) {
    if (!builder_->EdgeType(tokens[3], &type)) return Error(builder_->error());
    if (type < 0) return true;  // a type the model was not trained with: left out
  }
  builder_->AddEdge(from, to, type, reader_.line_number());
  return true;
}

bool SampleReader::HandleTriangle(const Tokens& tokens) {
  if (tokens.size() < 4) return Error("triangle line needs three node positions");
  int first, second, third;
  if (!ReadPosition(tokens[1], &first) || !ReadPosition(tokens[2], &second) || !ReadPosition(tokens[3], &third)) {
    return false;
  }
  // Without a kind the triangle is of kind 0.
  int kind = 0;
  if (tokens.size() > 4 && !StrictNumber::ParseInt(tokens[4], &kind)) {
    return Error("triangle kind '" + std::string(tokens[4]) + "' is not 0, 1 or 2");
  }
  if (!builder_->AddTriangle(first, second, third, kind, reader_.line_number())) return Error(builder_->error());
  return true;
}

bool SampleReader::HandleNode(const Tokens& tokens) {
  const std::string_view head = tokens[0];
  const char mark = head[0];
  // A node left half read goes with its sample: the read ends at the error.
  if (builder_->AddNode() == nullptr) return Error(builder_->error());
  if (dicts_.fixed()) {
    if (!FixedLabel(head)) return false;
  } else {
    if (mark != '+' && mark != '?') {
      // Its first words are those of earlier versions, which scripts may look for.
      return Error("Data format wrong! Label must start with +/?, not " + DescribeMark(head));
    }
    builder_->SetLabel(mark == '?', head.substr(1));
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
  if (!builder_->AttributeId(name, &id)) return Error(builder_->error());
  if (id < 0) return true;  // unknown to the model: left out, value unread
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
  builder_->AddAttribute(id, value);
  return true;
}

bool SampleReader::FixedLabel(std::string_view head) {
  const char mark = head[0];
  const std::string_view name = head.substr(1);
  if (dicts_.strict_labels && mark != '+' && mark != '?') {
    return Error("a node line must start with '+' (known) or '?' (hidden), not " + DescribeMark(head));
  }
  if (dicts_.strict_labels && mark == '?' && name.empty()) {
    builder_->SetUntoldLabel();
    return true;
  }
  if (builder_->SetLabel(mark == '?', name)) return true;
  const bool unknown = builder_->fault() == SampleBuilder::Fault::kUnknownLabel;
  return Error(builder_->error() +
               (unknown && mark == '?' ? " (a bare '?' marks a hidden node of unknown label)" : ""));
}

bool SampleReader::FinishSample() {
  if (!builder_->FinishSample()) {
    if (piece_) return false;
    const SampleBuilder::FactorFault& fault = builder_->factor_fault();
    std::fprintf(stderr, "%s:%lld: node position %d is outside its sample, which has %d nodes\n", path_.c_str(),
                 fault.tag, fault.position, fault.num_node);
    return false;
  }
  first_factor_line_ = 0;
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
  if (piece_) return false;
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
