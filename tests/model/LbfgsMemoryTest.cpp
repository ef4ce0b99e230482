#include <gtest/gtest.h>

#include <vector>

#include "tests/model/ModelFixture.h"

namespace {

class LbfgsMemoryTest : public ModelFixture {
 protected:
  // The weights L-BFGS reaches from zero in niter evaluations when it
  // keeps memory correction pairs.
  std::vector<double> TrainWithMemory(int memory) {
    for (int i = 0; i < model_->num_param(); ++i) model_->weights[i] = 0.0;
    TrainOptions options = config_.GetTrainOptions();
    options.lbfgs_memory = memory;
    Trainer trainer(model_.get(), options);
    ConsoleProgress progress;
    ConsoleScoreSink scores;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(trainer.Train(&progress, &scores));
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    return std::vector<double>(model_->weights, model_->weights + model_->num_param());
  }
};

// Past its first few accepted steps L-BFGS's direction depends on how many
// pairs it keeps: the run's memory is the one the options ask for.
TEST_F(LbfgsMemoryTest, TheTrainOptionsSetThePairsKept) {
  Build(LoopyDataSet());
  config_.method = Method::kLbfgs;
  config_.tolerance = 0.0;
  config_.niter = 30;
  const std::vector<double> three = TrainWithMemory(3);
  EXPECT_EQ(TrainWithMemory(3), three);
  EXPECT_NE(TrainWithMemory(1), three);
  EXPECT_NE(TrainWithMemory(10), three);
}

}  // namespace
