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

}  // namespace
