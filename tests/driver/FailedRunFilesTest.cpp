// A training run that fails leaves dict.txt and probability_lp.txt as the
// run before left them: both are written only once everything else has
// succeeded. A run that succeeds replaces both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/TestUtil.h"

namespace {

// One sample of 2 labels and 30 attributes: its model file takes about 2 KB,
// its run's standard output far less.
std::string ManyAttributes() {
  std::string content = "+a";
  for (int k = 0; k < 30; ++k) content += " x" + std::to_string(k) + ":1";
  return content + "\n?b y:1\n#edge 0 1\n";
}

TEST(FailedRunFilesTest, FailedRunsLeaveTheFilesOfTheRunBefore) {
  struct Case {
    std::string name;
    std::string content;
    std::vector<std::string> args;
    std::string shell_before;
    int status;
    std::string err_start;
  };
  // Files of at most 512 bytes: what a later write would take beyond fails.
  const std::string small_files = "trap '' XFSZ; ulimit -f 1;";
  const std::vector<Case> cases = {
      // The first gradient is not a finite number.
      {"not finite", "+a v:1e308 v:1e308\n?b w:1e308\n#edge 0 1\n", {"-niter", "6"}, "", 1,
       "warning: label \"b\" occurs only on hidden nodes of train.txt; no known node teaches it\n"
       "training stopped at iteration 1: the gradient of the log-likelihood is not"},
      // Trained, but the model file cannot be written.
      {"model file too large", ManyAttributes(), {"-niter", "1", "-modelfile", "m.txt"}, small_files, 1,
       "warning: label \"b\" occurs only on hidden nodes"},
      // Standard output fails in the middle of training.
      {"standard output fails", testutil::ReadFile(LANTHIX_SOURCE_DIR "/examples/train.txt"), {}, small_files, 1,
       "standard output: cannot write: File too large\n"},
      {"success", ManyAttributes(), {"-niter", "1"}, small_files, 0, "warning: label \"b\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    testutil::WriteFile(dir.File("dict.txt"), "old dictionary\n");
    testutil::WriteFile(dir.File("probability_lp.txt"), "old scores\n");
    testutil::WriteFile(dir.File("train.txt"), c.content);
    std::vector<std::string> args = {"-est", "-trainfile", "train.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const testutil::RunResult run = testutil::RunProgram(dir.path(), args, c.shell_before);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err.rfind(c.err_start, 0), 0u) << run.err;
    if (c.status != 0) {
      EXPECT_EQ(testutil::ReadFile(dir.File("dict.txt")), "old dictionary\n");
      EXPECT_EQ(testutil::ReadFile(dir.File("probability_lp.txt")), "old scores\n");
      EXPECT_FALSE(testutil::FileExists(dir.File("m.txt")));
    } else {
      EXPECT_EQ(testutil::ReadFile(dir.File("dict.txt")), "a 0\nb 1\n");
      EXPECT_EQ(testutil::ReadFile(dir.File("probability_lp.txt")), "-1 -1 \n1 0.5000\n");
    }
    // No temporary is left behind.
    std::vector<std::string> expected = {"dict.txt", "probability_lp.txt", "train.txt"};
    EXPECT_EQ(testutil::ListDir(dir.path()), expected);
  }
}

}  // namespace
