/*
 * Checks that a factor's potential is the exponential of one weight, found by reading the labels
 * as digits of a code and looking up that code's offset. Expected values take std::exp of the same
 * double, so they are compared exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graph/EdgeFactorFunction.h"
#include "tests/graph/GraphTestUtil.h"

namespace {

TEST(EdgeFactorFunctionTest, ZeroWeightsGiveOne) {
  graph_test::TestPotentials potentials(3, 1u, 1.0);
  // With every weight zero, the result is exp(0) = 1 whichever offset a code maps to.
  for (double& w : potentials.weights) w = 0.0;
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) {
      EXPECT_EQ(potentials.pair.GetValue(a, b), 1.0);
      for (int c = 0; c < 3; ++c) EXPECT_EQ(potentials.triple.GetValue(a, b, c), 1.0);
    }
  }
}

// Codes 1 and 2 are (0, 1) and (1, 0) with two labels; sharing an offset
// makes the potential symmetric. Weights are read at every call.
TEST(EdgeFactorFunctionTest, SymmetricPairwiseMapReadsLiveWeights) {
  std::vector<double> weights = {0.3, -0.7, 1.1};
  const std::vector<int> index = {0, 1, 1, 2};
  EdgeFactorFunction func(2, weights.data(), &index);
  EXPECT_EQ(func.GetValue(0, 1), std::exp(-0.7));
  EXPECT_EQ(func.GetValue(1, 0), func.GetValue(0, 1));
  EXPECT_EQ(func.GetValue(1, 1), std::exp(1.1));
  // Written in place: resizing the vector could leave func with a dangling pointer.
  weights[1] = 0.25;
  EXPECT_EQ(func.GetValue(1, 0), std::exp(0.25));
}

TEST(EdgeFactorFunctionTest, CodesOfPairsAndTriples) {
  std::vector<double> weights(27);
  std::vector<int> index(27);
  for (int code = 0; code < 27; ++code) {
    weights[code] = 0.1 * code;
    index[code] = code;
  }
  EdgeFactorFunction func(3, weights.data(), &index);
  // The first label is the most significant digit, base 3: 1*9 + 0*3 + 1 = 10.
  EXPECT_EQ(func.GetValue(1, 0, 1), std::exp(weights[10]));
  EXPECT_EQ(func.GetValue(0, 1, 1), std::exp(weights[4]));
  EXPECT_EQ(func.GetValue(2, 1), std::exp(weights[7]));
}

TEST(EdgeFactorFunctionTest, CodePastTheOffsetsReadsTheFirstWeight) {
  std::vector<double> weights = {0.5, 2.0};
  const std::vector<int> index = {1};
  EdgeFactorFunction func(3, weights.data(), &index);
  EXPECT_EQ(func.GetValue(0, 0), std::exp(2.0));
  // Code 1*3 + 2 = 5 lies beyond the single offset, so weights[0] is used; code 0 above still maps
  // to weights[1].
  EXPECT_EQ(func.GetValue(1, 2), std::exp(0.5));
  EXPECT_EQ(func.GetValue(0, 1, 1), std::exp(0.5));
  EXPECT_EQ(func.RefreshTable()[0], std::exp(2.0));
  EXPECT_EQ(func.table_size(), 1);
}

}  // namespace
