// Attribute values that make the potentials overflow: training goes on with
// not-a-number values, as the design allows, and the run ends normally.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/TestUtil.h"

namespace {

// The log-likelihood of every "[Iter" line, in order.
std::vector<double> Likelihoods(const std::string& out) {
  std::vector<double> values;
  const std::string marker = "log-likelihood : ";
  size_t pos = 0;
  while ((pos = out.find(marker, pos)) != std::string::npos) {
    pos += marker.size();
    values.push_back(std::strtod(out.c_str() + pos, nullptr));
  }
  return values;
}

TEST(NumericTroubleTest, OverflowingPotentialsTrainToNotANumber) {
  struct Case {
    std::string name;
    std::string content;
    std::vector<std::string> args;
    size_t finite;      // leading finite log-likelihoods
    size_t iterations;  // all lines printed
  };
  const std::vector<Case> cases = {
      // Zero weights make iteration 1 exact (-4 ln 2); the first step makes
      // exp(w * 800) overflow, and NaN never meets the tolerance test.
      {"values of 800", "+a v:800\n?b v:-700\n#edge 0 1\n\n+b v:1\n?a v:-1\n#triangle 0 1 1 1\n",
       {"-niter", "6", "-gradientstep", "2"}, 1, 6},
      // 0 x inf is NaN from the first iteration on.
      {"infinite and NaN values", "+a v:inf\n?b w:nan\n#edge 0 1\n#triangle 0 1 0 2\n", {"-niter", "4"}, 0, 4},
      // The gradient's norm overflows to inf: the step is zero, the value
      // repeats and the tolerance ends the run.
      {"values near the largest double", "+a v:1e308 w:1e300\n?b v:-1e308\n+b w:1e-300\n#edge 0 1\n#edge 1 2\n",
       {"-niter", "5"}, 2, 2},
  };
  testutil::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testutil::RunResult run = testutil::RunTraining(dir, c.content, c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<double> values = Likelihoods(run.out);
    ASSERT_EQ(values.size(), c.iterations) << run.out;
    for (size_t k = 0; k < values.size(); ++k) {
      EXPECT_EQ(std::isfinite(values[k]), k < c.finite) << "iteration " << k + 1 << ": " << values[k];
    }
    // The hidden node of the last sample is scored, NaN or not: its line is
    // the second one, its stored label and a score.
    const std::string scores = testutil::ReadFile(dir.File("probability_lp.txt"));
    const size_t second = scores.find('\n') + 1;
    EXPECT_EQ(scores.substr(0, second), "-1 -1 \n");
    EXPECT_TRUE(scores.compare(second, 2, "0 ") == 0 || scores.compare(second, 2, "1 ") == 0) << scores;
  }
}

}  // namespace
