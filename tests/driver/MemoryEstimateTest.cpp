#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/TestUtil.h"

namespace {

// One sample of 150 labels, each on a known node, two hidden nodes and a
// few edges, then the given triangle lines.
std::string ManyLabels(const std::string& triangles) {
  std::string content;
  for (int i = 0; i < 150; ++i) content += "+l" + std::to_string(i) + " a:0.5\n";
  content += "?l0 a:0.5\n?l1 a:0.5\n";
  for (int i = 0; i < 10; ++i) content += "#edge " + std::to_string(i) + " " + std::to_string(i + 1) + "\n";
  return content + triangles;
}

// The memory check before training counts the potential tables the data
// make: without triangles no triangle kind builds its L^3 table, and the
// layout that fits is trained; with triangles of every kind the same labels
// do not fit the same limit and are refused before anything is written.
TEST(MemoryEstimateTest, TrianglesDecideWhetherTheLayoutFits) {
#ifdef LANTHIX_TEST_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  struct Case {
    std::string name;
    std::string triangles;
    int status;
    std::string err;
    std::vector<std::string> files;
  };
  const std::vector<Case> cases = {
      {"no triangles", "", 0, "training stopped at iteration 1: reached -niter 1\n",
       {"dict.txt", "probability_lp.txt", "train.txt"}},
      {"triangles of every kind", "#triangle 0 1 2 0\n#triangle 1 2 3 1\n#triangle 2 3 4 2\n", 1,
       "train.txt: 150 labels, 1 attributes and 1 edge types need about 0.18 GiB for the weights and their "
       "potential tables, more than the 0.15 GiB this process may use\n",
       {"train.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    testutil::WriteFile(dir.File("train.txt"), ManyLabels(c.triangles));
    const testutil::RunResult run = testutil::RunProgram(
        dir.path(), {"-est", "-trainfile", "train.txt", "-niter", "1"}, "ulimit -v 160000 &&");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(testutil::ListDir(dir.path()), c.files);
  }
}

}  // namespace
