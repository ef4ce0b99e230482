#ifndef LANTHIX_MODEL_METRICS_H
#define LANTHIX_MODEL_METRICS_H

#include <utility>
#include <vector>

// Ranking metrics over (score, truth) pairs; truth 1 is the positive class,
// every other value a negative. Both metrics expect the list sorted by
// descending score with paircomparator and take it by value.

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
double auprc(std::vector<std::pair<float, int>> list, unsigned int num_positive);

#endif
