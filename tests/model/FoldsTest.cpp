// The folds of cross-validation: stratified by label, sizes within one of
// each other, and fixed by the seed alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "model/Folds.h"

namespace {

TEST(FoldsTest, EveryFoldHoldsItsShareOfEachLabel) {
  // 10 of label 0, 7 of label 1, 2 of label 4, interleaved.
  std::vector<int> labels;
  for (int i = 0; i < 19; ++i) labels.push_back(i < 14 ? i % 2 : i < 17 ? 0 : 4);
  for (const int k : {2, 3, 5}) {
    SCOPED_TRACE(k);
    const std::vector<int> fold = folds::Assign(labels, k, 7);
    ASSERT_EQ(fold.size(), labels.size());
    std::map<int, std::vector<int>> per_label;  // label -> count per fold
    std::vector<int> size(k, 0);
    for (size_t i = 0; i < labels.size(); ++i) {
      ASSERT_GE(fold[i], 0);
      ASSERT_LT(fold[i], k);
      per_label[labels[i]].resize(k, 0);
      ++per_label[labels[i]][fold[i]];
      ++size[fold[i]];
    }
    for (const auto& entry : per_label) {
      const auto range = std::minmax_element(entry.second.begin(), entry.second.end());
      EXPECT_LE(*range.second - *range.first, 1) << "label " << entry.first;
    }
    const auto sizes = std::minmax_element(size.begin(), size.end());
    EXPECT_LE(*sizes.second - *sizes.first, 1);
  }
}

TEST(FoldsTest, TheSeedAloneFixesTheDraw) {
  std::vector<int> labels;
  for (int i = 0; i < 40; ++i) labels.push_back(i % 3 == 0 ? 1 : 0);
  const std::vector<int> first = folds::Assign(labels, 3, 1);
  EXPECT_EQ(folds::Assign(labels, 3, 1), first);
  EXPECT_NE(folds::Assign(labels, 3, 2), first);
  // The draw is the mt19937_64 sequence, which the standard fixes: these
  // folds are the same with every library.
  EXPECT_EQ(folds::Assign({0, 0, 0, 1, 1, 1, 0}, 3, 1), (std::vector<int>{0, 0, 1, 0, 1, 2, 2}));
}

TEST(FoldsTest, OneFoldOrNone) {
  EXPECT_EQ(folds::Assign({0, 1, 1}, 1, 5), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(folds::Assign({}, 3, 5), std::vector<int>{});
}

}  // namespace
