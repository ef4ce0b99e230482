// The command line's conventions: help and version requests, and what
// becomes of arguments a task does not know.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/TestUtil.h"

namespace {

const std::string kGolden = LANTHIX_SOURCE_DIR "/tests/driver/golden/";

TEST(CommandLineTest, HelpVersionAndUsage) {
  const std::string help = testutil::ReadFile(kGolden + "help.txt");
  ASSERT_FALSE(help.empty());
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string reason;  // of a refused command line, whose standard error is it and the help text
  };
  const std::vector<Case> cases = {
      {{"-help"}, 0, "help", ""},
      {{"--help"}, 0, "help", ""},
      {{"-h"}, 0, "help", ""},
      // A request is the first argument; what follows is not read.
      {{"-h", "-est", "-niter"}, 0, "help", ""},
      {{"--version"}, 0, "lanthix 1.0\n", ""},
      {{"--version", "-pred"}, 0, "lanthix 1.0\n", ""},
      {{"-version"}, 2, "", "unknown task -version"},
      {{"--HELP"}, 2, "", "unknown task --HELP"},
      // Under -pred an unknown option is a bad command line, -help included.
      {{"-pred", "-modelfile", "m.txt", "-niters", "5"}, 2, "", "-pred: unknown option -niters"},
      {{"-pred", "-modelfile", "m.txt", "-help"}, 2, "", "-pred: unknown option -help"},
      {{"-pred", "-niter", "5", "-modelfile", "m.txt"}, 2, "", "-pred: unknown option -niter"},
  };
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("train.txt"), "+a\n?b\n");
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& arg : c.args) joined += "[" + arg + "]";
    SCOPED_TRACE(joined);
    const testutil::RunResult run = testutil::RunProgram(dir.path(), c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out == "help" ? testutil::Golden(kGolden + "help.txt", run.out) : c.out);
    EXPECT_EQ(run.err, c.reason.empty() ? "" : "lanthix: " + c.reason + "\n" + help);
    EXPECT_EQ(testutil::ListDir(dir.path()), std::vector<std::string>{"train.txt"});
  }
}

// Under -est an unknown argument is skipped as it always was, with a
// warning naming it: the outputs are those of the run without it.
TEST(CommandLineTest, TrainingSkipsUnknownArgumentsWithAWarning) {
  testutil::TempDir dir;
  const std::string content = testutil::ReadFile(LANTHIX_SOURCE_DIR "/examples/train.txt");
  const testutil::RunResult plain = testutil::RunTraining(dir, content, {"-niter", "3"});
  const std::string scores = testutil::ReadFile(dir.File("probability_lp.txt"));
  const testutil::RunResult typo = testutil::RunTraining(dir, content, {"-niters", "9", "-niter", "3", "-h"});
  EXPECT_EQ(typo.status, 0);
  EXPECT_EQ(typo.out, plain.out);
  EXPECT_EQ(testutil::ReadFile(dir.File("probability_lp.txt")), scores);
  EXPECT_EQ(typo.err, "warning: unknown option -niters skipped\nwarning: unknown argument 9 skipped\n"
                      "warning: unknown option -h skipped\n" + plain.err);
  EXPECT_EQ(plain.err, "training stopped at iteration 3: reached -niter 3\n");
}

}  // namespace
