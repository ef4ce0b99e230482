// Runs under mpiexec: a run on several processes must print what one
// process prints and leave the same files, up to the order of the sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/TestUtil.h"
#include "tests/driver/ClusterTestUtil.h"

namespace {

using testutil::kMpiexec;

// procs 0: without mpiexec.
testutil::RunResult RunLanthix(const std::string& dir, int procs, const std::string& args) {
  return testutil::RunUnderMpiexec(dir, procs, args);
}

std::string TrainingFile(int num_sample) { return testutil::ClusterTrainingFile(num_sample, true); }

// Same text up to numbers, which agree within 1e-9 relative.
void ExpectClose(const std::string& expected, const std::string& actual) {
  std::istringstream want(expected), got(actual);
  std::string a, b;
  int token = 0;
  while (want >> a) {
    ASSERT_TRUE(static_cast<bool>(got >> b)) << "output ends before token " << token;
    char* end_a = nullptr;
    char* end_b = nullptr;
    const double x = std::strtod(a.c_str(), &end_a);
    const double y = std::strtod(b.c_str(), &end_b);
    if (a != b && *end_a == '\0' && *end_b == '\0') {
      EXPECT_LE(std::fabs(x - y), 1e-9 * std::fmax(std::fabs(x), std::fabs(y))) << a << " vs " << b;
    } else {
      EXPECT_EQ(a, b) << "token " << token;
    }
    ++token;
  }
  EXPECT_FALSE(static_cast<bool>(got >> b)) << "output goes on with " << b;
  // The line structure (the ranking lines start with blank lines) too.
  EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), std::count(actual.begin(), actual.end(), '\n'));
}

class ClusterRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kMpiexec[0] == '\0') GTEST_SKIP() << "built without MPI";
  }
};

TEST_F(ClusterRunTest, SeveralProcessesMatchOne) {
  struct Case {
    int samples;
    std::string options;
    std::string last_sample;  // appended to the training file
    std::string warning;      // what stderr holds before the line that ends training
  };
  const std::vector<Case> cases = {
      {7, "-niter 6 -method gradient", "", ""}, {7, "-niter 6 -method lbfgs", "", ""},
      {2, "-niter 4 -method gradient", "", ""}, {2, "-niter 4 -method lbfgs", "", ""},
      // Only process 0 reads the file, and only it warns.
      {3, "-niter 3", "\n+n a0:1\n?u a1:1\n#edge 0 1\n",
       "warning: label \"u\" occurs only on hidden nodes of train.txt; no known node teaches it\n"}};
  for (const Case& c : cases) {
    testutil::TempDir dir;
    testutil::WriteFile(dir.File("train.txt"), TrainingFile(c.samples) + c.last_sample);
    const std::string args = "-est -trainfile train.txt " + c.options;
    const testutil::RunResult alone = RunLanthix(dir.path(), 0, args);
    ASSERT_EQ(alone.status, 0) << alone.err;
    const std::string scores = testutil::ReadFile(dir.File("probability_lp.txt"));
    const std::string dict = testutil::ReadFile(dir.File("dict.txt"));
    const int samples = c.samples + (c.last_sample.empty() ? 0 : 1);
    ASSERT_NE(alone.out.find("num_sample = " + std::to_string(samples) + "\n"), std::string::npos);
    ASSERT_NE(alone.out.find("[Iter   2]"), std::string::npos) << alone.out;
    // One line says why training ended, and one may count the runs that
    // used all their passes: the same counts whatever the processes.
    ASSERT_EQ(alone.err.rfind(c.warning + "training ", 0), 0u) << alone.err;
    const size_t reason_end = alone.err.find('\n', c.warning.size());
    ASSERT_TRUE(reason_end == alone.err.size() - 1 || alone.err.compare(reason_end + 1, 13, "propagation: ") == 0)
        << alone.err;
    for (int procs : {1, 2, 3}) {
      SCOPED_TRACE(std::to_string(c.samples) + " samples, " + c.options + ", " + std::to_string(procs) +
                   " processes");
      std::remove(dir.File("probability_lp.txt").c_str());
      std::remove(dir.File("dict.txt").c_str());
      const testutil::RunResult run = RunLanthix(dir.path(), procs, args);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, alone.err);  // from process 0 only
      ExpectClose(alone.out, run.out);
      ExpectClose(scores, testutil::ReadFile(dir.File("probability_lp.txt")));
      EXPECT_EQ(testutil::ReadFile(dir.File("dict.txt")), dict);
    }
  }
}

TEST_F(ClusterRunTest, FailuresEndEveryProcess) {
  testutil::TempDir dir;
  // A bad node kind on process 0's file, then a file that is missing.
  testutil::WriteFile(dir.File("bad.txt"), "+a\n#comment\n");
  testutil::RunResult run = RunLanthix(dir.path(), 2, "-est -trainfile bad.txt");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("bad.txt:2: Data format wrong! Label must start with +/?"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  run = RunLanthix(dir.path(), 3, "-est -trainfile missing.txt");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("missing.txt: cannot open"), std::string::npos) << run.err;

  // probability_lp.txt cannot be written: a directory stands in its place.
  testutil::WriteFile(dir.File("train.txt"), TrainingFile(5));
  ASSERT_EQ(mkdir(dir.File("probability_lp.txt").c_str(), 0755), 0);
  run = RunLanthix(dir.path(), 2, "-est -trainfile train.txt -niter 3");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("probability_lp.txt: cannot write: "), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("[Iter"), std::string::npos) << run.out;

  // A bad command line: one message, however many processes.
  run = RunLanthix(dir.path(), 2, "-bad");
  EXPECT_EQ(run.status, 2);
  const testutil::RunResult alone = RunLanthix(dir.path(), 0, "-bad");
  EXPECT_EQ(run.out, alone.out);
  const std::string reason = "lanthix: unknown task -bad\n";
  EXPECT_EQ(alone.err.find(reason), 0u) << alone.err;
  const size_t first = run.err.find(reason);
  EXPECT_NE(first, std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(reason, first + 1), std::string::npos) << run.err;
  // And one help text.
  run = RunLanthix(dir.path(), 2, "-h");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, RunLanthix(dir.path(), 0, "-h").out);
}

}  // namespace
