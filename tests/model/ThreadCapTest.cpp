// A thread count beyond what helps starts no more threads than there are
// cores, and gives the bytes of any other count above 1.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "model/ScoreSink.h"
#include "model/Trainer.h"
#include "tests/model/ModelFixture.h"

namespace {

// The threads of this process now.
int Threads() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
  }
  return count;
}

int Cores() { return static_cast<int>(std::thread::hardware_concurrency()); }

// Counts the threads while the evaluation runs: each sample's scores come
// in while the workers are at work.
struct CountingSink final : ScoreSink {
  int most = 0;
  bool Scored(const SampleScores&) override {
    most = std::max(most, Threads());
    return true;
  }
};

class ThreadCapTest : public ModelFixture {
 protected:
  // One evaluation with a trainer asking for threads; *started: the most
  // threads seen beside the ones before it.
  std::vector<double> Gradient(int threads, int* started) {
    const int before = Threads();
    config_.nthreads = threads;
    Trainer trainer(model_.get(), config_.GetTrainOptions());
    std::vector<double> gradient(model_->num_param());
    CountingSink sink;
    trainer.CalcGradient(gradient.data(), &sink);
    // The workers' teams live as long as the trainer.
    *started = std::max(sink.most, Threads()) - before;
    return gradient;
  }
};

TEST_F(ThreadCapTest, SamplesInParallelStartNoMoreThreadsThanCores) {
  ASSERT_TRUE(Threads() > 0) << "no /proc/self/task";
  if (Cores() == 0) GTEST_SKIP() << "the number of cores is not known";
  Build(LoopyDataSet());  // four samples
  RandomWeights(3);
  int started = 0;
  const std::vector<double> many = Gradient(4000, &started);
  EXPECT_GE(started, 1);
  EXPECT_LE(started, Cores());
  // Capped or not, a count above 1 sums the same blocks in the same order.
  int two_started = 0;
  EXPECT_EQ(many, Gradient(2, &two_started));
}

TEST_F(ThreadCapTest, ALoneSampleStartsNoMoreThreadsThanCores) {
  ASSERT_TRUE(Threads() > 0) << "no /proc/self/task";
  if (Cores() == 0) GTEST_SKIP() << "the number of cores is not known";
  std::string one = LoopyDataSet();
  one = one.substr(0, one.find("\n\n") + 2);
  Build(one);
  ASSERT_EQ(model_->num_sample, 1);
  const int before = Threads();
  config_.nthreads = 4000;
  Trainer trainer(model_.get(), config_.GetTrainOptions());
  // The caller is one of the team.
  EXPECT_LE(Threads() - before, Cores() - 1);
}

}  // namespace
