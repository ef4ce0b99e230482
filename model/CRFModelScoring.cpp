#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "model/CRFModel.h"
#include "model/Metrics.h"
#include "model/ScoreFile.h"

double CRFModel::PositiveBelief(const VariableNode& var, int num_label) {
  double sum = 0.0;
  double positive = 0.0;
  for (int y = 0; y < num_label; ++y) {
    const double v = MaxProductValue(var, y);
    if (y == 1) positive = v;
    sum += v;
  }
  return positive / sum;
}

bool CRFModel::ScoresOverwrittenLater(const DataSample* sample, const FactorGraph* graph) const {
  // The first write must happen: an unwritable file stops training there.
  if (scores_capture != nullptr || !scores_written || graphs == nullptr) return false;
  if (graph < graphs || graph >= graphs + num_sample) return false;
  const int s = static_cast<int>(graph - graphs);
  return s + 1 < num_sample && train_set->samples[s] == sample;
}

void CRFModel::ScoreHiddenNodes(DataSample* sample, FactorGraph* graph) {
  const int L = num_label;
  const int n = sample->num_node;
  graph->ClearDataForMaxSum();
  graph->conditioned = true;
  SetNodePotentials(graph);
  graph->MaxSumPropagation(config->nbpiter);

  // Label id 1 is the positive class; with a single label it cannot occur,
  // so every hidden node scores 0.
  // Formatting and writing the scores of a sample whose file a later sample
  // replaces within the same evaluation is skipped: nobody can see them.
  const bool write = !ScoresOverwrittenLater(sample, graph);
  std::vector<std::pair<float, int>> scored;
  scored.reserve(n);
  unsigned int num_positive = 0;
  std::string scores;
  char line[512];  // room for any double in %.4lf
  for (int i = 0; i < n; ++i) {
    const DataNode* node = sample->nodes[i];
    if (node->label_kind == 0) {
      if (!write) continue;
      for (int y = 0; y < L; ++y) scores += "-1 ";
      scores += "\n";
      continue;
    }
    const double score = L > 1 ? PositiveBelief(graph->var_nodes[i], L) : 0.0;
    scored.emplace_back(static_cast<float>(score), node->label);
    if (node->label == 1) ++num_positive;
    if (!write) continue;
    std::snprintf(line, sizeof(line), "%1d %.4lf\n", node->label, score);
    scores += line;
  }
  if (scores_capture != nullptr) {
    scores_capture->swap(scores);
  } else if (write) {
    if (!WriteScoreFile(scores)) {
      output_failed = true;
      return;
    }
    scores_written = true;
  }
  // A NaN score breaks the ordering the sort relies on (and can send it
  // past the ends), so NaN scores are set apart at the end first.
  auto nan_begin = std::partition(scored.begin(), scored.end(),
                                  [](const std::pair<float, int>& item) { return item.first == item.first; });
  std::sort(scored.begin(), nan_begin, paircomparator);
  const double roc = auroc(scored);
  const double prc = auprc(std::move(scored), num_positive);
  char ranking[96];
  std::snprintf(ranking, sizeof(ranking), "\n\nAUPR AUROC  ========   %.4f %.4f \n", prc, roc);
  if (ranking_capture != nullptr) {
    *ranking_capture += ranking;
  } else {
    std::fputs(ranking, stdout);
    std::fflush(stdout);
  }
}
