// Attribute values that make the potentials overflow: where the potentials
// can be divided by their largest the run goes on with finite values;
// otherwise the gradient method stops at the first value that is not a
// number, keeping the last finite point, and a gradient whose norm
// overflows stops it as well.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/TestUtil.h"
#include "tests/model/ModelFixture.h"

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

// A log-likelihood that is not a number never meets the tolerance test: the
// gradient method stops at the first one, with exit status 1.
TEST(NumericTroubleTest, OverflowingPotentialsAreScaledOrStopAtTheFirstNotANumber) {
  struct Case {
    std::string name;
    std::string content;
    std::vector<std::string> args;
    size_t finite;      // leading finite log-likelihoods
    size_t iterations;  // all lines printed
    int status;
    std::string err;
  };
  const std::string stopped = "training stopped at iteration ";
  const std::string why = ": the log-likelihood is not a finite number; the weights of the last finite point are kept\n";
  const std::vector<Case> cases = {
      // Zero weights make iteration 1 exact (-4 ln 2); the first step makes
      // exp(w * 800) overflow, and the potentials are divided by their
      // largest instead.
      {"values of 800", "+a v:800\n?b v:-700\n#edge 0 1\n\n+b v:1\n?a v:-1\n#triangle 0 1 1 1\n",
       {"-niter", "6", "-gradientstep", "2"}, 6, 6, 0, stopped + "6: reached -niter 6\n"},
      // After the first step w * 1e150 itself overflows: no division helps.
      {"a step past the largest double", "+a v:1e150\n?b v:-1e150\n+b v:1\n#edge 0 1\n",
       {"-niter", "6", "-gradientstep", "1e200"}, 1, 2, 1, stopped + "2" + why},
      // Values that are finite but whose sum is not: the first gradient
      // already overflows, and no step is taken.
      {"values that sum to infinity", "+a v:1e308 v:1e308\n?b w:1e308\n#edge 0 1\n#triangle 0 1 0 2\n",
       {"-niter", "4"}, 1, 1, 1,
       "warning: label \"b\" occurs only on hidden nodes of train.txt; no known node teaches it\n" + stopped + "1" +
           ": the gradient of the log-likelihood is not a finite number; the weights of the last finite point are "
           "kept\n"},
      // The gradient's norm overflows to inf: its own stop, not a step of
      // zero that would pass for convergence.
      {"values near the largest double", "+a v:1e308 w:1e300\n?b v:-1e308\n+b w:1e-300\n#edge 0 1\n#edge 1 2\n",
       {"-niter", "5"}, 1, 1, 1,
       stopped + "1: the norm of the gradient is not a finite number; the weights of the last finite point are kept\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    const testutil::RunResult run = testutil::RunTraining(dir, c.content, c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err, c.err);
    const std::vector<double> values = Likelihoods(run.out);
    ASSERT_EQ(values.size(), c.iterations) << run.out;
    for (size_t k = 0; k < values.size(); ++k) {
      EXPECT_EQ(std::isfinite(values[k]), k < c.finite) << "iteration " << k + 1 << ": " << values[k];
    }
    // A run that fails leaves no dict.txt or probability_lp.txt behind.
    if (c.status != 0) {
      EXPECT_EQ(testutil::ListDir(dir.path()), std::vector<std::string>{"train.txt"});
      continue;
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

namespace {

class NotFiniteTest : public ModelFixture {};

// The step from zero weights makes iteration 2 not finite: the run keeps
// the zero weights of iteration 1, whose value is exact.
TEST_F(NotFiniteTest, GradientMethodKeepsTheLastFinitePoint) {
  Build("+a v:1e150\n?b v:-1e150\n+b v:1\n#edge 0 1\n");
  config_.niter = 6;
  config_.gradientstep = 1e200;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Train());
  testing::internal::GetCapturedStderr();
  for (int i = 0; i < model_->num_param(); ++i) EXPECT_EQ(model_->weights[i], 0.0) << "weight " << i;
  std::vector<double> gradient(model_->num_param());
  EXPECT_NEAR(CalcGradient(gradient.data()), -3 * std::log(2.0), 1e-12);
  testing::internal::GetCapturedStdout();
}

}  // namespace
