// Runs under mpiexec with -partition: process 0 trains on every sample and
// the graphs' runs are cut among the processes, which must leave every
// byte one process leaves, whatever the number of processes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/TestUtil.h"
#include "tests/driver/ClusterTestUtil.h"

namespace {

using testutil::kMpiexec;

// procs 0: without mpiexec; the processes may use every core.
testutil::RunResult RunLanthix(const std::string& dir, int procs, const std::string& args) {
  return testutil::RunUnderMpiexec(dir, procs, args, "--bind-to none");
}

// One graph of two labels large enough for long boundaries between parts:
// a path through every node with random chords and triangles, hidden
// nodes among the known ones, and a node with a self-loop.
std::string OneLargeGraph(int num_node) {
  std::mt19937 rng(7);
  const auto pick = [&rng](int below) { return static_cast<int>(rng() % static_cast<unsigned>(below)); };
  std::ostringstream out;
  for (int k = 0; k < num_node; ++k) {
    out << (pick(4) == 0 ? '?' : '+') << (pick(2) == 0 ? "a" : "b");
    for (int a = 0; a < 4; ++a) {
      if (pick(2) != 0) out << " x" << a << ":" << 0.1 * pick(10);
    }
    out << "\n";
  }
  for (int k = 1; k < num_node; ++k) out << "#edge " << k - 1 << " " << k << " e" << pick(2) << "\n";
  for (int k = 0; k < num_node / 2; ++k) out << "#edge " << pick(num_node) << " " << pick(num_node) << "\n";
  for (int k = 2; k < num_node; k += 7) out << "#triangle " << k - 2 << " " << k - 1 << " " << k << " " << pick(3) << "\n";
  out << "#edge 5 5\n";
  return out.str();
}

const char* const kOutputs[] = {"probability_lp.txt", "dict.txt", "model.txt", "scores.txt"};

class PartitionedRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kMpiexec[0] == '\0') GTEST_SKIP() << "built without MPI";
  }
};

// The outputs of one process without -partition, then under mpiexec with
// it: the same status, stdout, stderr and files, byte for byte.
TEST_F(PartitionedRunTest, EveryProcessCountLeavesTheBytesOfOne) {
  struct Case {
    std::string name;
    std::string file;
    std::string options;
  };
  const std::vector<Case> cases = {
      {"small samples, 3 labels, triangles", testutil::ClusterTrainingFile(6, true), "-niter 5"},
      {"small samples, gradient, threads over the samples", testutil::ClusterTrainingFile(6, true),
       "-niter 5 -method gradient -nthreads 2"},
      {"one large graph", OneLargeGraph(300), "-niter 4"},
      {"one large graph, adam, marginal scores, threads", OneLargeGraph(300),
       "-niter 4 -method adam -score marginal -nthreads 2"},
      {"one graph whose parts share their passes among threads", OneLargeGraph(30000), "-niter 3 -nthreads 2"},
  };
  for (const Case& c : cases) {
    testutil::TempDir dir;
    testutil::WriteFile(dir.File("train.txt"), c.file);
    const std::string args = "-est -trainfile train.txt -modelfile model.txt -scorefile scores.txt " + c.options;
    const testutil::RunResult alone = RunLanthix(dir.path(), 0, args);
    ASSERT_EQ(alone.status, 0) << alone.err;
    ASSERT_NE(alone.out.find("[Iter   2]"), std::string::npos) << alone.out;
    std::vector<std::string> files;
    for (const char* name : kOutputs) files.push_back(testutil::ReadFile(dir.File(name)));
    for (int procs : {1, 2, 3}) {
      SCOPED_TRACE(c.name + ", " + std::to_string(procs) + " processes");
      for (const char* name : kOutputs) std::remove(dir.File(name).c_str());
      const testutil::RunResult run = RunLanthix(dir.path(), procs, args + " -partition");
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, alone.err);
      EXPECT_EQ(run.out, alone.out);
      for (size_t k = 0; k < files.size(); ++k) EXPECT_EQ(testutil::ReadFile(dir.File(kOutputs[k])), files[k]) << kOutputs[k];
    }
  }
}

}  // namespace
