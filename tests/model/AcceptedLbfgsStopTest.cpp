#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/model/ModelFixture.h"

namespace {

// Eight nodes, two hidden, on a graph dense with short cycles: propagation
// does not settle in 10 passes, and the gradient it gives disagrees with
// its value along the search direction until the line search gives up.
const char kUnsettled[] =
    "+a x:0.06 y:3.75 bias:1\n+b x:0.86 y:1.39 bias:1\n+b x:-0.56 y:0.28 bias:1\n+a x:-0.65 y:0.02 bias:1\n"
    "+a x:0.62 y:0.39 bias:1\n?a x:-0.11 y:1.02 bias:1\n+a x:-0.36 y:0.34 bias:1\n?a x:0.36 y:-0.02 bias:1\n"
    "#edge 0 1\n#edge 0 3\n#edge 0 6\n#edge 1 3\n#edge 1 5\n#edge 1 7\n#edge 2 3\n#edge 2 4\n#edge 2 6\n"
    "#edge 2 7\n#edge 3 4\n#edge 3 7\n#edge 4 5\n#edge 4 7\n#edge 5 7\n";

class AcceptedLbfgsStopTest : public ModelFixture {
 protected:
  // Trains with L-BFGS under the given tolerance test; returns stderr.
  std::string TrainLbfgs(StopTest stop) {
    Build(kUnsettled);
    config_.method = Method::kLbfgs;
    config_.stop = stop;
    config_.niter = 100;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Train());
    const std::string err = testing::internal::GetCapturedStderr();
    output_ = testing::internal::GetCapturedStdout();
    return err;
  }
  int IterLines() const {
    int count = 0;
    for (size_t pos = 0; (pos = output_.find("[Iter", pos)) != std::string::npos; ++pos) ++count;
    return count;
  }
  std::string output_;
};

TEST_F(AcceptedLbfgsStopTest, AFailedSearchEndsWithItsReasonAndTheBestWeights) {
  const std::string err = TrainLbfgs(StopTest::kAccepted);
  const std::string stop = "training stopped at iteration " + std::to_string(IterLines()) +
                           ": the line search failed because the gradient disagrees with the log-likelihood along "
                           "the search direction (propagation did not settle: raise -nbpiter); the best weights seen "
                           "are kept\n";
  EXPECT_EQ(err.substr(0, err.find("propagation: ")), stop);
  EXPECT_EQ(err.find("LBFGS routine encounters an error"), std::string::npos);
  EXPECT_NE(err.find("propagation: "), std::string::npos);
  EXPECT_LT(IterLines(), 100);

  // The weights kept give the highest value printed: re-evaluating them
  // prints it again (the rescoring of the kept point is not a progress line).
  double best = -1e300;
  for (size_t pos = 0; (pos = output_.find("log-likelihood : ", pos)) != std::string::npos; ++pos) {
    best = std::max(best, std::stod(output_.substr(pos + 17)));
  }
  std::vector<double> gradient(model_->num_param());
  testing::internal::CaptureStdout();
  const double kept = CalcGradient(gradient.data());
  testing::internal::GetCapturedStdout();
  EXPECT_NEAR(kept, best, 1e-7);
}

// The default tolerance test keeps the optimiser's error and its stop line.
TEST_F(AcceptedLbfgsStopTest, TheEveryPointTestKeepsTheOptimisersError) {
  Build(kUnsettled);
  config_.method = Method::kLbfgs;
  config_.stop = StopTest::kEvery;
  config_.tolerance = 0.0;
  config_.niter = 100;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(Train());
  const std::string err = testing::internal::GetCapturedStderr();
  output_ = testing::internal::GetCapturedStdout();
  EXPECT_EQ(err.substr(0, err.find("propagation: ")),
            "LBFGS routine encounters an error\ntraining stopped at iteration " + std::to_string(IterLines()) +
                ": the optimiser failed; the best weights seen are kept\n");
}

}  // namespace
