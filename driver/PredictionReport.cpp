/*
 * Tallies how decoded labels match the truth of hidden nodes and prints the result as text. Add
 * runs once per sample, filling shared counts and, when a positive label is set, one (belief,
 * truth) pair per counted node. Print then turns the counts into ratios and ranks a copy of the
 * pairs, leaving the report as it was. It is meant for a report where has_truth holds, since the
 * overall accuracy divides by the number of counted nodes.
 */
#include "driver/PredictionReport.h"

#include <algorithm>

#include "driver/ResultsTable.h"
#include "model/Metrics.h"

// labels is kept by reference and must outlive the report. A positive_label at or past the label
// count turns the ranking off.
PredictionReport::PredictionReport(const MappingDict& labels, int positive_label)
    : labels_(labels), positive_(positive_label), counts_(labels.GetSize()) {}

namespace {

std::string Accuracy(long long correct, long long total) {
  char line[128];
  std::snprintf(line, sizeof(line), "accuracy %.4f (%lld of %lld hidden nodes)",
                static_cast<double>(correct) / static_cast<double>(total), correct, total);
  return line;
}

}  // namespace

void PredictionReport::Add(const SamplePrediction& prediction) {
  const DataSample& sample = *prediction.sample;
  const int L = prediction.num_label;
  long long correct = 0, total = 0;
  for (int i = 0; i < sample.num_node; ++i) {
    const DataNode* node = sample.nodes[i];
    const int truth = node->label;
    // The range check also guards counts_, which truth indexes below.
    if (node->label_kind == 0 || truth < 0 || truth >= L) continue;
    const int predicted = prediction.predicted[i];
    ++total;
    ++counts_[truth].actual;
    // A prediction out of range still counts the node in actual and total, as a miss.
    if (predicted >= 0 && predicted < L) ++counts_[predicted].predicted;
    if (predicted == truth) {
      ++correct;
      ++counts_[truth].hit;
    }
    if (positive_ < L) {
      // Beliefs lie node by node, L to a node: with L = 3, node 2 and positive label 1 read entry
      // 7.
      const double belief = prediction.belief[static_cast<size_t>(i) * L + positive_];
      scored_.emplace_back(static_cast<float>(belief), truth == positive_ ? 1 : 0);
    }
  }
  correct_ += correct;
  total_ += total;
  const std::string head = "sample " + std::to_string(prediction.index) + ": ";
  sample_lines_.push_back(total == 0 ? head + "no hidden node with a given label" : head + Accuracy(correct, total));
}

void PredictionReport::Print(FILE* out) const {
  for (const std::string& line : sample_lines_) std::fprintf(out, "%s\n", line.c_str());
  std::fprintf(out, "overall: %s\n", Accuracy(correct_, total_).c_str());
  for (int y = 0; y < labels_.GetSize(); ++y) {
    const LabelCounts& c = counts_[y];
    const std::string name = ResultsTable::Cell(labels_.keys[y]);
    // Recall would divide by zero here.
    if (c.actual == 0) {
      std::fprintf(out, "label %s: absent (predicted for %lld nodes)\n", name.c_str(), c.predicted);
      continue;
    }
    // A label never predicted has precision 0 by convention, so F1 is 0.
    const double precision = c.predicted == 0 ? 0.0 : static_cast<double>(c.hit) / c.predicted;
    const double recall = static_cast<double>(c.hit) / c.actual;
    // With 3 hits, 4 predicted and 6 actual: precision 0.75, recall 0.5, F1 0.6.
    const double f1 = precision + recall == 0.0 ? 0.0 : 2 * precision * recall / (precision + recall);
    std::fprintf(out, "label %s: precision %.4f recall %.4f F1 %.4f (%lld nodes, %lld predicted)\n", name.c_str(),
                 precision, recall, f1, c.actual, c.predicted);
  }
  if (positive_ >= labels_.GetSize()) return;
  const std::string name = ResultsTable::Cell(labels_.keys[positive_]);
  unsigned int positives = 0;
  for (const auto& item : scored_) positives += item.second == 1 ? 1 : 0;
  // AUROC needs both classes; an empty list also ends here, as "no".
  if (positives == 0 || positives == scored_.size()) {
    std::fprintf(out, "positive label %s: AUPR and AUROC undefined (%s hidden node is of this label)\n",
                 name.c_str(), positives == 0 ? "no" : "every");
    return;
  }
  std::vector<std::pair<float, int>> sorted = scored_;
  // NaN beliefs go last, out of the sort's way.
  auto nan_begin = std::partition(sorted.begin(), sorted.end(),
                                  [](const std::pair<float, int>& item) { return item.first == item.first; });
  std::sort(sorted.begin(), nan_begin, paircomparator);
  const double roc = auroc(sorted);
  // This call takes the pairs away, so auroc has to read them first.
  const double pr = auprc(std::move(sorted), positives);
  std::fprintf(out, "positive label %s: AUPR %.4f AUROC %.4f\n", name.c_str(), pr, roc);
}
