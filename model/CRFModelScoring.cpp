#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "model/CRFModel.h"
#include "model/Metrics.h"

namespace {

const char kScoreFile[] = "probability_lp.txt";

bool WriteScoreFile(const std::string& content) {
  FILE* out = std::fopen(kScoreFile, "w");
  if (out == nullptr) {
    std::fprintf(stderr, "%s: cannot write: %s\n", kScoreFile, std::strerror(errno));
    return false;
  }
  std::fwrite(content.data(), 1, content.size(), out);
  bool failed = std::ferror(out) != 0;
  failed = std::fclose(out) != 0 || failed;
  if (failed) std::fprintf(stderr, "%s: cannot write: %s\n", kScoreFile, std::strerror(errno));
  return !failed;
}

}  // namespace

void CRFModel::ScoreHiddenNodes(DataSample* sample, FactorGraph* graph) {
  const int L = num_label;
  const int n = sample->num_node;
  graph->ClearDataForMaxSum();
  graph->conditioned = true;
  SetNodePotentials(sample, graph);
  graph->MaxSumPropagation(config->nbpiter);

  // belief[y][i]: the normalised max-product belief of label y at node i.
  std::vector<std::vector<double>> belief(L, std::vector<double>(n));
  for (int i = 0; i < n; ++i) {
    const VariableNode& var = graph->var_nodes[i];
    double sum = 0.0;
    for (int y = 0; y < L; ++y) {
      double v = var.state_factor[y];
      for (const double* message : var.messages) v *= message[y];
      belief[y][i] = v;
      sum += v;
    }
    for (int y = 0; y < L; ++y) belief[y][i] /= sum;
  }

  // Label id 1 is the positive class; with a single label it cannot occur,
  // so every hidden node scores 0.
  std::vector<std::pair<float, int>> scored;
  unsigned int num_positive = 0;
  std::string scores;
  char line[512];  // room for any double in %.4lf
  for (int i = 0; i < n; ++i) {
    const DataNode* node = sample->nodes[i];
    if (node->label_kind == 0) {
      for (int y = 0; y < L; ++y) scores += "-1 ";
      scores += "\n";
      continue;
    }
    const double score = L > 1 ? belief[1][i] : 0.0;
    scored.emplace_back(static_cast<float>(score), node->label);
    if (node->label == 1) ++num_positive;
    std::snprintf(line, sizeof(line), "%1d %.4lf\n", node->label, score);
    scores += line;
  }
  if (scores_capture != nullptr) {
    scores_capture->swap(scores);
  } else if (!WriteScoreFile(scores)) {
    output_failed = true;
    return;
  }
  // A NaN score breaks the ordering the sort relies on (and can send it
  // past the ends), so NaN scores are set apart at the end first.
  auto nan_begin = std::partition(scored.begin(), scored.end(),
                                  [](const std::pair<float, int>& item) { return item.first == item.first; });
  std::sort(scored.begin(), nan_begin, paircomparator);
  const double roc = auroc(scored);
  const double prc = auprc(scored, num_positive);
  char ranking[96];
  std::snprintf(ranking, sizeof(ranking), "\n\nAUPR AUROC  ========   %.4f %.4f \n", prc, roc);
  if (ranking_capture != nullptr) {
    *ranking_capture += ranking;
  } else {
    std::fputs(ranking, stdout);
    std::fflush(stdout);
  }
}
