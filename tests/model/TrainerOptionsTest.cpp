#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/model/ModelFixture.h"

namespace {

class TrainerOptionsTest : public ModelFixture {
 protected:
  // The value and gradient the optimiser sees: every sample's, then the prior.
  double Penalised(std::vector<double>* gradient) {
    gradient->assign(model_->num_param(), 0.0);
    testing::internal::CaptureStdout();
    double f = CalcGradient(gradient->data());
    testing::internal::GetCapturedStdout();
    Trainer(model_.get(), config_.GetTrainOptions()).AddPrior(&f, gradient->data());
    return f;
  }

  // Trains from zero weights; the printed output in out_.
  void TrainFromZero() {
    for (int i = 0; i < model_->num_param(); ++i) model_->weights[i] = 0.0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Train());
    testing::internal::GetCapturedStderr();
    out_ = testing::internal::GetCapturedStdout();
  }

  // The ranking lines of the last evaluation printed, one per sample.
  std::vector<std::string> LastRankings(const std::string& out, int samples) const {
    std::vector<std::string> lines;
    for (size_t pos = 0; (pos = out.find("AUPR AUROC", pos)) != std::string::npos; pos += 10) {
      lines.push_back(out.substr(pos, out.find('\n', pos) - pos));
    }
    if (static_cast<int>(lines.size()) > samples) lines.erase(lines.begin(), lines.end() - samples);
    return lines;
  }

  int IterLines() const {
    int count = 0;
    for (size_t pos = 0; (pos = out_.find("[Iter", pos)) != std::string::npos; ++pos) ++count;
    return count;
  }

  std::string out_;
};

const char kTrees[] =
    "+a x:1 y:0.5\n?b x:0.3\n+a y:2\n?b\n#edge 0 1 t\n#edge 1 2 u\n#edge 2 3 t\n\n"
    "+b y:1\n?a x:1\n+b\n#edge 0 1\n#edge 0 2 u\n";

// Trees make propagation exact, so the penalised value and gradient must
// agree to finite differences.
TEST_F(TrainerOptionsTest, PriorMatchesFiniteDifferences) {
  Build(kTrees);
  RandomWeights(3);
  config_.method = Method::kLbfgs;
  config_.l2 = 0.7;
  ExpectGradientMatchesDifferences([this](std::vector<double>* g) { return Penalised(g); });
  // C ||w||^2 / 2 exactly.
  std::vector<double> with, without;
  const double penalised = Penalised(&with);
  config_.l2 = 0.0;
  const double plain = Penalised(&without);
  double squares = 0.0;
  for (int i = 0; i < model_->num_param(); ++i) squares += model_->weights[i] * model_->weights[i];
  EXPECT_NEAR(plain - penalised, 0.35 * squares, 1e-12);
}

// Adam climbs from zero weights on the example and stops on its own once
// the value settles over ten iterations.
TEST_F(TrainerOptionsTest, AdamRaisesTheLikelihoodAndSettles) {
  Build(testutil::ReadFile(LANTHIX_SOURCE_DIR "/examples/train.txt"));
  std::vector<double> gradient;
  config_.method = Method::kAdam;
  const double start = Penalised(&gradient);
  config_.gradientstep = 0.05;
  config_.niter = 400;
  config_.tolerance = 0.01;
  config_.l2 = 0.1;
  TrainFromZero();
  EXPECT_GT(Penalised(&gradient), start + 2.0);
  EXPECT_GT(IterLines(), 10);
  EXPECT_LT(IterLines(), 400);
}

// With the tolerance tested between accepted points only, L-BFGS goes on
// past the trial point where the default test stops it, and the kept
// weights are scored once more: the last ranking lines and the score file
// describe them.
TEST_F(TrainerOptionsTest, AcceptedStopTestAndTheKeptPointScored) {
  Build(testutil::ReadFile(LANTHIX_SOURCE_DIR "/examples/train.txt"));
  config_.method = Method::kLbfgs;
  config_.niter = 60;
  config_.l2 = 1.0;  // no longer separable: the value settles where the line search works
  std::vector<double> gradient;
  TrainFromZero();
  const int every = IterLines();
  const double every_value = Penalised(&gradient);
  config_.stop = StopTest::kAccepted;
  TrainFromZero();
  EXPECT_GT(IterLines(), every);
  const double accepted_value = Penalised(&gradient);
  EXPECT_GE(accepted_value, every_value);
  // Cut off at a trial point worse than the best: the best is kept.
  config_.niter = 6;
  TrainFromZero();
  const std::vector<std::string> printed = LastRankings(out_, data_->num_sample);
  const std::string scores = testutil::ReadFile("probability_lp.txt");
  testing::internal::CaptureStdout();
  CalcGradient(gradient.data());
  EXPECT_EQ(printed, LastRankings(testing::internal::GetCapturedStdout(), data_->num_sample));
  EXPECT_EQ(scores, testutil::ReadFile("probability_lp.txt"));
}

// On a loopy graph, propagation run to convergence makes the gradient that
// of the Bethe value it returns, up to the messages' tolerance of 1e-6;
// with the default ten passes this graph is still settling, and it is not.
TEST_F(TrainerOptionsTest, ConvergedInferenceGradientMatchesFiniteDifferences) {
  // A 6 x 6 grid, some nodes known, strong couplings: slow to settle.
  std::string grid;
  for (int i = 0; i < 36; ++i) grid += std::string(i % 5 == 0 ? "+" : "?") + (i % 3 == 0 ? "a" : "b") + " x:1\n";
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 6; ++c) {
      if (c + 1 < 6) grid += "#edge " + std::to_string(r * 6 + c) + " " + std::to_string(r * 6 + c + 1) + "\n";
      if (r + 1 < 6) grid += "#edge " + std::to_string(r * 6 + c) + " " + std::to_string(r * 6 + c + 6) + "\n";
    }
  }
  Build(grid);
  RandomWeights(9, 1.25);
  config_.method = Method::kLbfgs;
  config_.nbpiter = 400;
  ExpectGradientMatchesDifferences([this](std::vector<double>* g) { return Penalised(g); }, 1e-4);
}

}  // namespace
