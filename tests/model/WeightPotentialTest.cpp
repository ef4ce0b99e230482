/*
 * Checks that a potential's value is exp of one weight, found in two steps: the labels form a code
 * in base L, and an offset list turns the code into a weight index. Pairs and triples go through
 * the same list. Each test owns the weights and the list and passes pointers to them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/WeightPotential.h"

namespace {

TEST(WeightPotentialTest, ZeroWeightsGiveOne) {
  std::vector<double> weights(27, 0.0);
  std::vector<int> pair_index(9), triple_index(27);
  for (int code = 0; code < 27; ++code) triple_index[code] = code;
  for (int a = 0; a < 3; ++a) {
    // Puts the smaller label first, so (2, 1) and (1, 2) both get 1 * 3 + 2 = 5.
    for (int b = 0; b < 3; ++b) pair_index[a * 3 + b] = a < b ? a * 3 + b : b * 3 + a;
  }
  WeightPotential pair(3, weights.data(), &pair_index);
  WeightPotential triple(3, weights.data(), &triple_index);
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) {
      EXPECT_EQ(pair.GetValue(a, b), 1.0);
      for (int c = 0; c < 3; ++c) EXPECT_EQ(triple.GetValue(a, b, c), 1.0);
    }
  }
}

// Codes 1 and 2 are (0, 1) and (1, 0) with two labels; sharing an offset
// makes the potential symmetric. Weights are read at every call.
TEST(WeightPotentialTest, SymmetricPairwiseMapReadsLiveWeights) {
  std::vector<double> weights = {0.3, -0.7, 1.1};
  const std::vector<int> index = {0, 1, 1, 2};
  WeightPotential func(2, weights.data(), &index);
  EXPECT_EQ(func.GetValue(0, 1), std::exp(-0.7));
  EXPECT_EQ(func.GetValue(1, 0), func.GetValue(0, 1));
  EXPECT_EQ(func.GetValue(1, 1), std::exp(1.1));
  // Changed after construction: a value kept from the calls above would still give exp(-0.7).
  weights[1] = 0.25;
  EXPECT_EQ(func.GetValue(1, 0), std::exp(0.25));
}

TEST(WeightPotentialTest, CodesOfPairsAndTriples) {
  std::vector<double> weights(27);
  std::vector<int> index(27);
  for (int code = 0; code < 27; ++code) {
    weights[code] = 0.1 * code;
    index[code] = code;
  }
  WeightPotential func(3, weights.data(), &index);
  // (1 * 3 + 0) * 3 + 1 = 10; the pair (2, 1) below is 2 * 3 + 1 = 7.
  EXPECT_EQ(func.GetValue(1, 0, 1), std::exp(weights[10]));
  EXPECT_EQ(func.GetValue(0, 1, 1), std::exp(weights[4]));
  EXPECT_EQ(func.GetValue(2, 1), std::exp(weights[7]));
}

TEST(WeightPotentialTest, CodePastTheOffsetsReadsTheFirstWeight) {
  std::vector<double> weights = {0.5, 2.0};
  // The only offset is 1, so falling back to weight 0 can be told from reusing the listed offset:
  // code 5 must give 0.5, not 2.0.
  const std::vector<int> index = {1};
  WeightPotential func(3, weights.data(), &index);
  EXPECT_EQ(func.GetValue(0, 0), std::exp(2.0));
  EXPECT_EQ(func.GetValue(1, 2), std::exp(0.5));
  EXPECT_EQ(func.GetValue(0, 1, 1), std::exp(0.5));
  EXPECT_EQ(func.RefreshTable()[0], std::exp(2.0));
  // The table has a cell for each listed code, here one, not the 9 or 27 that three labels would
  // allow.
  EXPECT_EQ(func.table_size(), 1);
}

}  // namespace
