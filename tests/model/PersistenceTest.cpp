/*
 * Checks how a model saves its weights to a plain text file, a count followed by one weight per
 * line with six decimals, and loads them again. The tests build a tiny model through the shared
 * fixture, which has already moved into a temporary directory, so bare file names stay inside it.
 * Failures are provoked with damaged files, a directory in the file's place and a file size limit;
 * after them the weights in memory or the old file on disk must be unchanged. The last test covers
 * releasing the model more than once.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/model/ModelFixture.h"

namespace {

class PersistenceTest : public ModelFixture {
 protected:
  // Returns a copy, so a snapshot taken before a load is not affected by what the load does to the
  // model's own array.
  std::vector<double> Weights() const {
    return std::vector<double>(model_->weights, model_->weights + model_->num_param());
  }
};

TEST_F(PersistenceTest, RoundTripToSixDecimals) {
  Build("+a x:1\n+b\n#edge 0 1\n");
  ASSERT_TRUE(model_->SaveModel("zero.txt"));
  std::string zero = std::to_string(model_->num_param()) + "\n";
  for (int i = 0; i < model_->num_param(); ++i) zero += "0.000000\n";
  EXPECT_EQ(testutil::ReadFile("zero.txt"), zero);

  RandomWeights(3, 5.0);
  // Prints as 0.000000, so it must come back as exactly 0.
  model_->weights[0] = 4e-7;  // below half a unit of the sixth decimal
  const std::vector<double> saved = Weights();
  ASSERT_TRUE(model_->SaveModel("model.txt"));
  // Lies outside the random range of -5 to 5, so a weight that the load skipped cannot pass the
  // comparison.
  for (int i = 0; i < model_->num_param(); ++i) model_->weights[i] = 99.0;
  ASSERT_TRUE(model_->LoadModel("model.txt"));
  EXPECT_EQ(model_->weights[0], 0.0);
  // Rounding to six decimals moves a value by at most half a unit of the last one, 5e-7.
  for (int i = 0; i < model_->num_param(); ++i) EXPECT_NEAR(model_->weights[i], saved[i], 5e-7);
}

TEST_F(PersistenceTest, FailedLoadChangesNoWeight) {
  Build("+a x:1\n+b\n#edge 0 1\n");
  RandomWeights(4);
  const std::vector<double> before = Weights();
  const int n = model_->num_param();
  std::string good_but_short = std::to_string(n) + "\n1.5\n2.5\n";
  std::string malformed = std::to_string(n) + "\n";
  // Index 3 is the fourth weight, hence "weight 4" in the message. Three good values come before
  // it, and storing them while reading would already change the model.
  for (int i = 0; i < n; ++i) malformed += i == 3 ? "abc\n" : "1.0\n";
  struct Case {
    std::string content;
    std::string message;
  };
  // The first two files hold a count and no weights: the wrong count must be reported before the
  // lack of weights is.
  const std::vector<Case> cases = {
      {std::to_string(n + 1) + "\n", "[error] model from m.txt not match\n"},
      {std::to_string(n - 1) + "\n", "[error] model from m.txt not match\n"},
      {good_but_short, "m.txt: holds 2 of its " + std::to_string(n) + " weights\n"},
      {malformed, "m.txt: weight 4 is not a number\n"},
      {"", "m.txt: expected the number of weights\n"},
  };
  for (const Case& c : cases) {
    testutil::WriteFile("m.txt", c.content);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(model_->LoadModel("m.txt"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(Weights(), before);
  }
  testing::internal::CaptureStderr();
  EXPECT_FALSE(model_->LoadModel("missing.txt"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "missing.txt: cannot open: No such file or directory\n");
  EXPECT_EQ(Weights(), before);
  // A directory can be opened but not read, so this reaches the read error and not the open error
  // above.
  ASSERT_EQ(mkdir("sub", 0755), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(model_->LoadModel("sub"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "sub: cannot read: Is a directory\n");
  EXPECT_EQ(Weights(), before);
}

TEST_F(PersistenceTest, FailedSaveKeepsTheOldFile) {
  Build("+a x:1 y:1 z:1\n+b\n#edge 0 1\n");
  ASSERT_TRUE(model_->SaveModel("model.txt"));
  const std::string old = testutil::ReadFile("model.txt");
  // Well above the limit of 100 bytes set below, so that the second save is sure to run into it.
  ASSERT_GT(old.size(), 200u);
  // A file size limit makes the write fail half way, as a full disk would.
  struct rlimit saved_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
  struct rlimit small = saved_limit;
  // Lowers the soft limit and leaves the hard one, so the process may raise it again afterwards.
  small.rlim_cur = 100;
  // By default this signal ends the process when a write passes the limit; ignored, the write
  // returns an error that SaveModel can report.
  void (*saved_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  RandomWeights(5);
  testing::internal::CaptureStderr();
  const bool saved = model_->SaveModel("model.txt");
  const std::string err = testing::internal::GetCapturedStderr();
  // The limit and the handler go back before the checks, since both apply to the whole process and
  // would affect later output and tests.
  setrlimit(RLIMIT_FSIZE, &saved_limit);
  signal(SIGXFSZ, saved_handler);
  EXPECT_FALSE(saved);
  // Searching backwards from position 0 can match just at the start, so this is a prefix test; the
  // system's reason after it is not compared.
  EXPECT_EQ(err.rfind("model.txt: cannot write: ", 0), 0u) << err;
  EXPECT_EQ(testutil::ReadFile("model.txt"), old);
  // No temporary file is left beside it.
  EXPECT_EQ(std::system("ls | grep -q tmp"), 256);
}

// Runs as any user: the whole file is written beside its place, and the
// rename over a directory fails.
TEST_F(PersistenceTest, FailedSaveLeavesNoFile) {
  Build("+a x:1\n");
  ASSERT_EQ(mkdir("model.txt", 0755), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(model_->SaveModel("model.txt"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "model.txt: cannot write: Is a directory\n");
  // model.txt is the directory made above and train.txt was written by Build. The extra
  // parentheses keep the macro from splitting its argument at the comma inside the braces.
  EXPECT_EQ(testutil::ListDir("."), (std::vector<std::string>{"model.txt", "train.txt"}));
}

TEST_F(PersistenceTest, CleanTwiceAndDestroyAfterwards) {
  Build("+a x:1\n+b\n#edge 0 1\n#triangle 0 1 1 2\n");
  model_->Clean();
  model_->Clean();
  // Null pointers after cleaning let Clean run again, here and when the fixture destroys the
  // model.
  EXPECT_EQ(model_->weights, nullptr);
  EXPECT_EQ(model_->graphs, nullptr);
}

}  // namespace
