#include "model/Metrics.h"

#include <algorithm>
#include <cstdint>

bool paircomparator(const std::pair<float, int>& a, const std::pair<float, int>& b) {
  return a.first > b.first;
}

void SortForRanking(std::vector<std::pair<float, int>>* list) {
  auto nan_begin = std::partition(list->begin(), list->end(),
                                  [](const std::pair<float, int>& item) { return item.first == item.first; });
  std::sort(list->begin(), nan_begin, paircomparator);
}

double auroc(const std::vector<std::pair<float, int>>& list) { return AurocOf(list); }

double auprc(const std::vector<std::pair<float, int>>& list, unsigned int num_positive) {
  return AuprcOf(list, num_positive);
}

// Adds the trapezoids of the segment from (pos0, neg0) to (pos, neg). The step
// count is fixed up front and the last step lands on the end counts exactly:
// testing the running sum instead lets rounding add a step past the end, which
// can lift a perfect ranking above 1.
void metrics_detail::InterpolateSegment(uint64_t pos0, uint64_t neg0, uint64_t pos, uint64_t neg,
                                        double num_positive, double& area) {
  uint64_t steps = static_cast<uint64_t>(static_cast<double>(pos - pos0) / 0.01);
  if (steps == 0) return;
  double dtp = static_cast<double>(pos - pos0) / static_cast<double>(steps);
  double dfp = static_cast<double>(neg - neg0) / static_cast<double>(steps);
  double tp = static_cast<double>(pos0);
  double fp = static_cast<double>(neg0);
  // Keeps the first precision defined: 1 with no false positive yet.
  if (tp == 0.0) tp = 1e-16;
  // Each step starts where the previous one ended, so its recall and
  // precision are the previous step's end values, the same divisions.
  double r = tp / num_positive;
  double p = tp / (tp + fp);
  // Before the first negative every precision is tp / tp, exactly 1, so
  // that division is left out.
  const bool no_negatives = neg == 0;
  for (uint64_t k = 1; k <= steps; k++) {
    double tp2 = k == steps ? static_cast<double>(pos) : tp + dtp;
    double fp2 = k == steps ? static_cast<double>(neg) : fp + dfp;
    double r2 = tp2 / num_positive;
    double p2 = no_negatives ? 1.0 : tp2 / (tp2 + fp2);
    area += (r2 - r) * p + 0.5 * (r2 - r) * (p2 - p);
    tp = tp2;
    fp = fp2;
    r = r2;
    p = p2;
  }
}
