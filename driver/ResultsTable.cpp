/*
 * Writes decoded samples as a table, one row per node, with tabs or commas. The path fixes the
 * format at construction, and the format decides both the separator and how Name protects a label.
 * Open must succeed before the first Add, and a failed row write shows only in the result of
 * Commit.
 */
#include "driver/ResultsTable.h"

#include <cstdio>
#include <strings.h>

ResultsTable::Format ResultsTable::FormatOf(const std::string& path) {
  // The length test keeps the pointer inside short paths such as "-", which get tabs.
  constexpr size_t kSuffix = 4;
  if (path.size() < kSuffix || strcasecmp(path.c_str() + path.size() - kSuffix, ".csv") != 0) return Format::kTabs;
  return Format::kCsv;
}

std::string ResultsTable::Cell(const std::string& name) {
  std::string cell;
  for (const char c : name) {
    switch (c) {
      // The backslash is escaped too, so a name holding a real backslash and "t" stays distinct
      // from one holding a tab.
      case '\\': cell += "\\\\"; break;
      case '\t': cell += "\\t"; break;
      case '\n': cell += "\\n"; break;
      case '\r': cell += "\\r"; break;
      default: cell += c;
    }
  }
  return cell;
}

std::string ResultsTable::CsvField(const std::string& name) {
  if (name.find_first_of(",\"\n\r") == std::string::npos) return name;
  std::string field = "\"";
  for (const char c : name) {
    // The name a"b comes out as "a""b".
    if (c == '"') field += '"';
    field += c;
  }
  return field + "\"";
}

std::string ResultsTable::Name(const std::string& name) const {
  return format_ == Format::kCsv ? CsvField(name) : Cell(name);
}

bool ResultsTable::Open() {
  if (!file_.Open()) return false;
  const char separator = format_ == Format::kCsv ? ',' : '\t';
  std::string header;
  for (const char* column : {"sample", "node", "status", "given", "predicted"}) {
    if (!header.empty()) header += separator;
    header += column;
  }
  for (const std::string& name : labels_.keys) header += separator + Name(name);
  header += "\n";
  std::fputs(header.c_str(), file_.file());
  return true;
}

void ResultsTable::Add(const SamplePrediction& prediction) {
  const DataSample& sample = *prediction.sample;
  const int L = prediction.num_label;
  const char separator = format_ == Format::kCsv ? ',' : '\t';
  std::string row;
  char number[32];
  for (int i = 0; i < sample.num_node; ++i) {
    const DataNode* node = sample.nodes[i];
    row = std::to_string(prediction.index) + separator + std::to_string(i) + separator +
          (node->label_kind == 0 ? "known" : "hidden") + separator + Name(labels_.GetKeyWithId(node->label)) +
          separator + Name(labels_.GetKeyWithId(prediction.predicted[i]));
    const double* belief = prediction.belief.data() + static_cast<size_t>(i) * L;
    for (int y = 0; y < L; ++y) {
      // 17 significant digits give back the exact double; separator, number and end mark take at
      // most 26 bytes.
      std::snprintf(number, sizeof(number), "%c%.17g", separator, belief[y]);
      row += number;
    }
    row += "\n";
    std::fwrite(row.data(), 1, row.size(), file_.file());
  }
}
