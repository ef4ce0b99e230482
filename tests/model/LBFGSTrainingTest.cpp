#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/model/ModelFixture.h"

namespace {

class LBFGSTrainingTest : public ModelFixture {
 protected:
  // Trains from zero weights with the method, then returns the clamped-minus-
  // free Bethe value at the weights training left, the function both
  // methods are judged by.
  double TrainAndMeasure(Method method, int niter) {
    for (int i = 0; i < model_->num_param(); ++i) model_->weights[i] = 0.0;
    config_.method = method;
    config_.niter = niter;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Train());
    output_ = testing::internal::GetCapturedStdout();
    config_.method = Method::kLbfgs;
    std::vector<double> gradient(model_->num_param());
    testing::internal::CaptureStdout();
    const double value = CalcGradient(gradient.data());
    testing::internal::GetCapturedStdout();
    return value;
  }

  int IterLines() const {
    int count = 0;
    for (size_t pos = 0; (pos = output_.find("[Iter", pos)) != std::string::npos; ++pos) ++count;
    return count;
  }

  std::string output_;
};

TEST_F(LBFGSTrainingTest, ReachesAtLeastTheGradientMethodInTwentyEvaluations) {
  const std::string example = testutil::ReadFile(LANTHIX_SOURCE_DIR "/examples/train.txt");
  for (const std::string& data : {example, LoopyDataSet()}) {
    Build(data);
    const double gradient_value = TrainAndMeasure(Method::kGradient, 20);
    const double lbfgs_value = TrainAndMeasure(Method::kLbfgs, 20);
    EXPECT_LE(IterLines(), 20);
    EXPECT_GE(lbfgs_value, gradient_value);
    EXPECT_LT(lbfgs_value, 1e-9);  // a log-likelihood: never above 0
  }
}

TEST_F(LBFGSTrainingTest, ObeysTheIterationLimit) {
  Build(LoopyDataSet());
  config_.tolerance = 0.0;
  TrainAndMeasure(Method::kLbfgs, 3);
  EXPECT_EQ(IterLines(), 3);
  // With every node known the printed value is the usual S - log Z.
  Build("+a x:1\n+b y:1\n#edge 0 1\n");
  config_.niter = 1;
  config_.method = Method::kLbfgs;
  std::vector<double> bethe(model_->num_param()), plain(model_->num_param());
  testing::internal::CaptureStdout();
  const double a = CalcGradient(bethe.data());
  config_.method = Method::kGradient;
  const double b = CalcGradient(plain.data());
  testing::internal::GetCapturedStdout();
  EXPECT_NEAR(a, b, 1e-12);
  EXPECT_EQ(bethe, plain);
}

TEST_F(LBFGSTrainingTest, OverflowStopsAsNotFinite) {
  // Values this large overflow the potentials after the first step.
  Build("+a x:1e300\n?b x:1e300\n+b y:1e300\n#edge 0 1\n#edge 1 2\n");
  config_.method = Method::kLbfgs;
  config_.niter = 50;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Train());
  const std::string err = testing::internal::GetCapturedStderr();
  output_ = testing::internal::GetCapturedStdout();
  EXPECT_LT(IterLines(), 50);
  EXPECT_EQ(err, "training stopped at iteration " + std::to_string(IterLines()) +
                     ": the log-likelihood is not a finite number; the weights of the last finite point are kept\n");
  // The best weights seen are kept: they are finite.
  for (int i = 0; i < model_->num_param(); ++i) EXPECT_TRUE(std::isfinite(model_->weights[i]));
}

}  // namespace
