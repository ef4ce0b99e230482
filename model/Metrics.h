#ifndef LANTHIX_MODEL_METRICS_H
#define LANTHIX_MODEL_METRICS_H

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

// Ranking metrics over (score, truth) pairs; truth 1 is the positive class,
// every other value a negative. Both metrics expect the list sorted by
// descending score with paircomparator.

// Orders by descending score; false on equal scores and whenever a score is NaN.
bool paircomparator(const std::pair<float, int>& a, const std::pair<float, int>& b);

// Sorts list for the metrics: NaN scores, which break the ordering a sort
// relies on (and can send it past the ends), are set apart at the end
// first, the rest sorted with paircomparator.
void SortForRanking(std::vector<std::pair<float, int>>* list);

// Share of (positive, negative) pairs ranked in the right order, ties counting
// one half. NaN when the list lacks positives or negatives.
double auroc(const std::vector<std::pair<float, int>>& list);

// Area under the precision-recall curve, interpolated in steps of 0.01 true
// positives; num_positive is the denominator of every recall. 0 without positives.
double auprc(const std::vector<std::pair<float, int>>& list, unsigned int num_positive);

// SortForRanking of the list whose item k is (score(order[k]), ...),
// carried out on order: the same comparisons in the same order, so the
// items end in the very arrangement SortForRanking gives the list, at 4
// bytes an item.
template <typename ScoreOf>
void SortIndicesForRanking(std::vector<uint32_t>* order, const ScoreOf& score) {
  auto nan_begin = std::partition(order->begin(), order->end(), [&score](uint32_t i) {
    const float s = score(i);
    return s == s;
  });
  std::sort(order->begin(), nan_begin, [&score](uint32_t a, uint32_t b) { return score(a) > score(b); });
}

// The metrics over any list with size() and items [i] that have .first
// (the score) and .second (the truth), sorted as above: the same
// arithmetic in the same order as auroc and auprc.
namespace metrics_detail {
// Adds the trapezoids of the precision-recall segment from (pos0, neg0) to
// (pos, neg) to area.
void InterpolateSegment(uint64_t pos0, uint64_t neg0, uint64_t pos, uint64_t neg, double num_positive,
                        double& area);
}  // namespace metrics_detail

template <typename List>
double AurocOf(const List& list) {
  // 1.1 lies above every probability, so the first item closes an empty group.
  double previous = 1.1;
  uint64_t pos = 0, neg = 0, pos0 = 0, neg0 = 0;
  double negatives_above = 0.0;
  double sum = 0.0;
  auto close_group = [&]() {
    double dp = static_cast<double>(pos - pos0);
    double dn = static_cast<double>(neg - neg0);
    sum += dp * (negatives_above + 0.5 * dn);
    negatives_above += dn;
    pos0 = pos;
    neg0 = neg;
  };
  for (int i = 0; i < static_cast<int>(list.size()); i++) {
    double score = list[i].first;
    if (previous > score) close_group();
    if (list[i].second == 1) pos++; else neg++;
    previous = score;
  }
  close_group();
  return 1.0 - sum / static_cast<double>(neg * pos);
}

template <typename List>
double AuprcOf(const List& list, unsigned int num_positive) {
  double previous = 1.0;
  uint64_t pos = 0, neg = 0, pos0 = 0, neg0 = 0;
  double area = 0.0;
  double total = static_cast<double>(num_positive);
  for (int i = 0; i < static_cast<int>(list.size()); i++) {
    double score = list[i].first;
    // Counted before the comparison, so a segment closing here includes this item.
    if (list[i].second == 1) pos++; else neg++;
    if (previous > score) {
      metrics_detail::InterpolateSegment(pos0, neg0, pos, neg, total, area);
      pos0 = pos;
      neg0 = neg;
    }
    previous = score;
  }
  metrics_detail::InterpolateSegment(pos0, neg0, pos, neg, total, area);
  return area;
}

#endif
