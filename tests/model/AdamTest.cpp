#include "model/Adam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// 0.5 sum a_i (x_i - c_i)^2 with curvatures four orders of magnitude apart:
// Adam's per-coordinate scaling reaches every minimum with one step size.
TEST(AdamTest, ReachesTheMinimumOfAnIllConditionedQuadratic) {
  const std::vector<double> a = {100.0, 1.0, 0.01};
  const std::vector<double> c = {1.0, -2.0, 0.5};
  std::vector<double> x = {0.0, 0.0, 0.0}, g(3);
  Adam adam;
  adam.Init(3, 0.5);
  for (int t = 0; t < 3000; ++t) {
    for (int i = 0; i < 3; ++i) g[i] = a[i] * (x[i] - c[i]);
    adam.Move(x.data(), g.data());
  }
  EXPECT_EQ(adam.steps(), 3000);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], c[i], 1e-3) << "coordinate " << i;
}

// The first step moves every coordinate by step0 against its gradient's
// sign, whatever the gradient's size: the bias correction makes m/sqrt(v)
// g/|g| at t = 1 (up to the epsilon beside |g|).
TEST(AdamTest, FirstStepHasTheStepLengthInEveryCoordinate) {
  std::vector<double> x = {0.0, 0.0, 0.0};
  const std::vector<double> g = {1e-3, -50.0, 2.0};
  Adam adam;
  adam.Init(3, 0.05);
  adam.Move(x.data(), g.data());
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(x[i], -0.05 * g[i] / (std::fabs(g[i]) + Adam::kEpsilon)) << "coordinate " << i;
  }
}

}  // namespace
