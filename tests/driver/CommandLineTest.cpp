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
  const std::string usage = testutil::ReadFile(kGolden + "usage.txt");
  ASSERT_FALSE(usage.empty());
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"-help"}, 0, "help"},
      {{"--help"}, 0, "help"},
      {{"-h"}, 0, "help"},
      // A request is the first argument; what follows is not read.
      {{"-h", "-est", "-niter"}, 0, "help"},
      {{"--version"}, 0, "lanthix 1.0\n"},
      {{"--version", "-pred"}, 0, "lanthix 1.0\n"},
      {{"-version"}, 2, "usage"},
      {{"--HELP"}, 2, "usage"},
      // Under -pred an unknown option is a bad command line, -help included.
      {{"-pred", "-modelfile", "m.txt", "-niters", "5"}, 2, "usage"},
      {{"-pred", "-modelfile", "m.txt", "-help"}, 2, "usage"},
      {{"-pred", "-niter", "5", "-modelfile", "m.txt"}, 2, "usage"},
  };
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("train.txt"), "+a\n?b\n");
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& arg : c.args) joined += "[" + arg + "]";
    SCOPED_TRACE(joined);
    const testutil::RunResult run = testutil::RunProgram(dir.path(), c.args);
    EXPECT_EQ(run.status, c.status);
    const std::string expected = c.out == "help" ? testutil::Golden(kGolden + "help.txt", run.out)
                                 : c.out == "usage" ? usage
                                                    : c.out;
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(testutil::ListDir(dir.path()), std::vector<std::string>{"train.txt"});
  }
  // Every option of the usage text is in the help text.
  for (const char* option : {"-niter", "-method", "-gradientstep", "-trainfile"}) {
    EXPECT_NE(help.find(std::string("  ") + option + " "), std::string::npos) << option;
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
