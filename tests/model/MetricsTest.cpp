#include "model/Metrics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <string>

namespace {

using Scored = std::vector<std::pair<float, int>>;

unsigned int CountPositives(const Scored& list) {
  unsigned int count = 0;
  for (const auto& item : list) count += item.second == 1;
  return count;
}

// Share of (positive, negative) pairs in the right order, ties one half.
double BruteForceAuroc(const Scored& list) {
  double right = 0.0, pairs = 0.0;
  for (const auto& a : list) {
    if (a.second != 1) continue;
    for (const auto& b : list) {
      if (b.second == 1) continue;
      pairs += 1.0;
      if (a.first > b.first) right += 1.0;
      if (a.first == b.first) right += 0.5;
    }
  }
  return right / pairs;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct MetricsCase {
  std::string name;
  Scored list;  // already in paircomparator order
  double roc;   // NaN where the area is undefined
  double prc;
  double prc_tolerance;
};

void PrintTo(const MetricsCase& c, std::ostream* os) { *os << c.name; }

class MetricsTable : public ::testing::TestWithParam<MetricsCase> {};

TEST_P(MetricsTable, Areas) {
  const MetricsCase& c = GetParam();
  double roc = auroc(c.list);
  if (std::isnan(c.roc)) {
    EXPECT_TRUE(std::isnan(roc)) << roc;
  } else {
    EXPECT_EQ(roc, c.roc);
  }
  double prc = auprc(c.list, CountPositives(c.list));
  EXPECT_NEAR(prc, c.prc, c.prc_tolerance);
  EXPECT_LE(prc, 1.0 + 1e-12);
}

// Along a segment from (0, 0) the precision is 1 at the first point and the
// segment's own ratio afterwards, so these areas have closed forms. Where the
// curve bends (a segment starting at (0, k)), the trapezoids approximate
// the integral of t / (t + k), which gives 1 - ln 2 in both such rows.
INSTANTIATE_TEST_SUITE_P(
    Metrics, MetricsTable,
    ::testing::Values(
        MetricsCase{"PositivesAboveNegatives", {{0.9f, 1}, {0.8f, 1}, {0.4f, 0}, {0.3f, 0}}, 1.0, 1.0, 1e-12},
        MetricsCase{"NegativesAbovePositives", {{0.9f, 0}, {0.8f, 0}, {0.4f, 1}, {0.3f, 1}}, 0.0,
                    1.0 - std::log(2.0), 1e-4},
        MetricsCase{"TiePositiveFirst", {{0.5f, 1}, {0.5f, 0}}, 0.5, 1.0, 1e-12},
        MetricsCase{"TieNegativeFirst", {{0.5f, 0}, {0.5f, 1}}, 0.5, 1.0 - std::log(2.0), 1e-4},
        MetricsCase{"NoPositive", {{0.7f, 0}, {0.2f, 0}}, kNaN, 0.0, 0.0},
        MetricsCase{"Empty", {}, kNaN, 0.0, 0.0},
        MetricsCase{"NoNegative", {{0.7f, 1}, {0.2f, 1}}, kNaN, 1.0, 1e-12},
        MetricsCase{"OtherLabelIsNegative", {{0.9f, 1}, {0.8f, 2}}, 1.0, 1.0, 1e-12},
        // One segment of three positives from zero: exactly 300 steps. One
        // more step would add 0.01 / 3 of recall.
        MetricsCase{"ThreePositivesFromZero", {{1.0f, 1}, {1.0f, 1}, {1.0f, 1}}, kNaN, 1.0, 1e-12},
        MetricsCase{"ThreePositivesOneNegativeFromZero", {{1.0f, 1}, {1.0f, 0}, {1.0f, 1}, {1.0f, 1}}, 0.5,
                    0.01 / 3 * 0.875 + 2.99 / 3 * 0.75, 1e-12},
        // A top score of exactly 1.0 closes nothing, so the negative and the
        // positive share the first segment, precision 0.5 after its first point.
        MetricsCase{"TopScoreOne", {{1.0f, 0}, {0.5f, 1}}, 0.0, 0.01 * 0.75 + 0.99 * 0.5, 1e-12}),
    [](const ::testing::TestParamInfo<MetricsCase>& info) { return info.param.name; });

TEST(MetricsTest, PaircomparatorIsStrictDescending) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(paircomparator({0.6f, 0}, {0.5f, 1}));
  EXPECT_FALSE(paircomparator({0.5f, 1}, {0.6f, 0}));
  EXPECT_FALSE(paircomparator({0.5f, 1}, {0.5f, 0}));
  EXPECT_FALSE(paircomparator({nan, 1}, {0.5f, 0}));
  EXPECT_FALSE(paircomparator({0.5f, 1}, {nan, 0}));
}

// Random lists drawn from few distinct scores, so most items are tied.
TEST(MetricsTest, TiesCountHalfWhateverTheirOrder) {
  std::mt19937 rng(7);
  for (int round = 0; round < 50; round++) {
    Scored list;
    int size = 2 + static_cast<int>(rng() % 60);
    for (int i = 0; i < size; i++) {
      list.push_back({static_cast<float>(rng() % 6) / 5.0f, static_cast<int>(rng() % 3)});
    }
    list.push_back({0.5f, 1});
    list.push_back({0.5f, 0});
    std::sort(list.begin(), list.end(), paircomparator);
    double expected = BruteForceAuroc(list);
    EXPECT_NEAR(auroc(list), expected, 1e-12);
    // Reversing every run of equal scores keeps the list sorted.
    Scored flipped = list;
    for (auto run = flipped.begin(); run != flipped.end();) {
      auto end = std::find_if(run, flipped.end(), [&](const auto& item) { return item.first != run->first; });
      std::reverse(run, end);
      run = end;
    }
    EXPECT_NEAR(auroc(flipped), expected, 1e-12);
    for (const Scored* l : {&list, &flipped}) {
      double prc = auprc(*l, CountPositives(*l));
      EXPECT_GE(prc, 0.0);
      EXPECT_LE(prc, 1.0 + 1e-12);
    }
  }
}

// Each positive closes a segment of 100 steps of 0.01; summing the steps
// instead of counting them overshoots the segment ends and the total
// rises visibly above 1.
TEST(MetricsTest, PerfectRankingOfManyPositivesDoesNotExceedOne) {
  Scored list;
  for (int i = 0; i < 1000; i++) list.push_back({0.9f - i * 1e-4f, 1});
  for (int i = 0; i < 500; i++) list.push_back({0.8f - i * 1e-4f, 0});
  EXPECT_EQ(auroc(list), 1.0);
  double prc = auprc(list, 1000);
  EXPECT_NEAR(prc, 1.0, 1e-9);
  EXPECT_LE(prc, 1.0 + 1e-12);
}

}  // namespace
