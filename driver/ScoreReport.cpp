#include "driver/ScoreReport.h"

#include <cmath>
#include <cstdio>

namespace {

// An area that is 0 / 0 (the sample's hidden nodes are all of one class, or
// there are none) is undefined, and the line shows it as its format shows a
// number that is not one. The sign of a not-a-number value depends on the
// processor, not on the data: it prints as "-nan" everywhere.
double Area(double area) { return std::isnan(area) ? -std::fabs(area) : area; }

}  // namespace

std::string FormatRanking(const SampleScores& scores) {
  char ranking[96];
  std::snprintf(ranking, sizeof(ranking), "\n\nAUPR AUROC  ========   %.4f %.4f \n", Area(scores.aupr),
                Area(scores.auroc));
  return ranking;
}

std::string FormatScoreRows(const SampleScores& scores) {
  const DataSample& sample = *scores.sample;
  std::string rows;
  char line[512];  // room for any double in %.4lf
  for (int i = 0; i < sample.num_node; ++i) {
    const DataNode* node = sample.nodes[i];
    if (node->label_kind == 0) {
      for (int y = 0; y < scores.num_label; ++y) rows += "-1 ";
      rows += "\n";
      continue;
    }
    std::snprintf(line, sizeof(line), "%1d %.4lf\n", node->label, (*scores.score)[i]);
    rows += line;
  }
  return rows;
}
