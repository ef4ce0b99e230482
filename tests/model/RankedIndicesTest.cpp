#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "model/Metrics.h"

namespace {

// Ranking node numbers by their scores leaves the (score, truth) items in
// the very order ranking the pairs does, ties and NaNs included, so the
// areas are the same to the bit: lists with many ties (where the truth of
// each group's first item moves the precision-recall area), with NaNs,
// all tied, and empty.
TEST(RankedIndicesTest, SameArrangementAndAreasAsRankingThePairs) {
  std::mt19937 rng(11);
  for (int round = 0; round < 60; ++round) {
    const int n = round == 0 ? 0 : static_cast<int>(rng() % 3000) + 1;
    const int distinct = round % 3 == 0 ? 1 : static_cast<int>(rng() % 50) + 1;
    std::vector<float> score(n);
    std::vector<int> truth(n);
    for (int i = 0; i < n; ++i) {
      score[i] = static_cast<float>(rng() % distinct) / static_cast<float>(distinct);
      if (round % 4 == 1 && rng() % 20 == 0) score[i] = std::numeric_limits<float>::quiet_NaN();
      truth[i] = rng() % 3 == 0 ? 1 : 0;
    }
    std::vector<std::pair<float, int>> pairs;
    std::vector<uint32_t> order;
    unsigned positives = 0;
    for (int i = 0; i < n; ++i) {
      pairs.emplace_back(score[i], truth[i]);
      order.push_back(static_cast<uint32_t>(i));
      positives += truth[i] == 1 ? 1 : 0;
    }
    SortForRanking(&pairs);
    SortIndicesForRanking(&order, [&score](uint32_t i) { return score[i]; });
    std::vector<std::pair<float, int>> by_index;
    for (uint32_t i : order) by_index.emplace_back(score[i], truth[i]);
    ASSERT_EQ(by_index.size(), pairs.size());
    for (size_t k = 0; k < pairs.size(); ++k) {
      ASSERT_EQ(std::memcmp(&by_index[k].first, &pairs[k].first, sizeof(float)), 0) << "round " << round << " item " << k;
      ASSERT_EQ(by_index[k].second, pairs[k].second) << "round " << round << " item " << k;
    }
    const double roc = auroc(pairs), pr = auprc(pairs, positives);
    const double roc_view = AurocOf(by_index), pr_view = AuprcOf(by_index, positives);
    EXPECT_EQ(std::memcmp(&roc, &roc_view, sizeof(double)), 0) << "round " << round;
    EXPECT_EQ(std::memcmp(&pr, &pr_view, sizeof(double)), 0) << "round " << round;
  }
}

}  // namespace
