#include "driver/ResultsTable.h"

#include <cstdio>

std::string ResultsTable::Cell(const std::string& name) {
  std::string cell;
  for (const char c : name) {
    switch (c) {
      case '\\': cell += "\\\\"; break;
      case '\t': cell += "\\t"; break;
      case '\n': cell += "\\n"; break;
      case '\r': cell += "\\r"; break;
      default: cell += c;
    }
  }
  return cell;
}

bool ResultsTable::Open() {
  if (!file_.Open()) return false;
  std::string header = "sample\tnode\tstatus\tgiven\tpredicted";
  for (const std::string& name : labels_.keys) header += "\t" + Cell(name);
  header += "\n";
  std::fputs(header.c_str(), file_.file());
  return true;
}

void ResultsTable::Add(const SamplePrediction& prediction) {
  const DataSample& sample = *prediction.sample;
  const int L = prediction.num_label;
  std::string row;
  char number[32];
  for (int i = 0; i < sample.num_node; ++i) {
    const DataNode* node = sample.nodes[i];
    row = std::to_string(prediction.index) + "\t" + std::to_string(i) + "\t" +
          (node->label_kind == 0 ? "known" : "hidden") + "\t" + Cell(labels_.GetKeyWithId(node->label)) + "\t" +
          Cell(labels_.GetKeyWithId(prediction.predicted[i]));
    const double* belief = prediction.belief.data() + static_cast<size_t>(i) * L;
    for (int y = 0; y < L; ++y) {
      std::snprintf(number, sizeof(number), "\t%.17g", belief[y]);
      row += number;
    }
    row += "\n";
    std::fwrite(row.data(), 1, row.size(), file_.file());
  }
}
