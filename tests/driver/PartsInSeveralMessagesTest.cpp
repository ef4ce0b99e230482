// Under -partition process 0 sends each process the parts of consecutive
// samples together, a few megabytes to a message: a process that serves
// samples from more than one message must take every one of them whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/TestUtil.h"
#include "tests/driver/ClusterTestUtil.h"

namespace {

using testutil::kMpiexec;

// Samples of two labels, each a path with chords and triangles: together
// their parts are several times what one message carries.
std::string ManyGraphs(int num_sample, int num_node) {
  std::mt19937 rng(11);
  const auto pick = [&rng](int below) { return static_cast<int>(rng() % static_cast<unsigned>(below)); };
  std::ostringstream out;
  for (int s = 0; s < num_sample; ++s) {
    if (s > 0) out << "\n";
    for (int k = 0; k < num_node; ++k) {
      out << (pick(4) == 0 ? '?' : '+') << (pick(2) == 0 ? "a" : "b");
      for (int a = 0; a < 3; ++a) {
        if (pick(2) != 0) out << " x" << a << ":" << 0.1 * pick(10);
      }
      out << "\n";
    }
    for (int k = 1; k < num_node; ++k) out << "#edge " << k - 1 << " " << k << " e" << pick(2) << "\n";
    for (int k = 0; k < num_node / 2; ++k) out << "#edge " << pick(num_node) << " " << pick(num_node) << "\n";
    for (int k = 2; k < num_node; k += 5) out << "#triangle " << k - 2 << " " << k - 1 << " " << k << "\n";
  }
  return out.str();
}

const char* const kOutputs[] = {"probability_lp.txt", "dict.txt", "model.txt"};

TEST(PartsInSeveralMessagesTest, EverySampleIsServedAndLeavesTheBytesOfOneProcess) {
  if (kMpiexec[0] == '\0') GTEST_SKIP() << "built without MPI";
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("train.txt"), ManyGraphs(16, 20000));
  const std::string args = "-est -trainfile train.txt -modelfile model.txt -niter 2";
  const testutil::RunResult alone = testutil::RunUnderMpiexec(dir.path(), 0, args, "--bind-to none");
  ASSERT_EQ(alone.status, 0) << alone.err;
  std::vector<std::string> files;
  for (const char* name : kOutputs) files.push_back(testutil::ReadFile(dir.File(name)));
  for (int procs : {2, 3}) {
    SCOPED_TRACE(std::to_string(procs) + " processes");
    for (const char* name : kOutputs) std::remove(dir.File(name).c_str());
    const testutil::RunResult run = testutil::RunUnderMpiexec(dir.path(), procs, args + " -partition", "--bind-to none");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, alone.err);
    EXPECT_EQ(run.out, alone.out);
    for (size_t k = 0; k < files.size(); ++k) EXPECT_EQ(testutil::ReadFile(dir.File(kOutputs[k])), files[k]) << kOutputs[k];
  }
}

}  // namespace
