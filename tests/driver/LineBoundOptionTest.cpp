// -maxline takes a whole number of bytes, 1 or more, under -est and -pred;
// anything else is a bad command line whose message names the option.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/Config.h"
#include "tests/driver/ParseArgs.h"
#include "tests/TestUtil.h"

namespace {

bool Parse(const std::vector<std::string>& args, Config* config) { return testutil::ParseArgs(args, config); }

TEST(LineBoundOptionTest, TakesAWholeNumberOfBytes) {
  // The last value is the largest a long long holds, so the bound must be kept in 64 bits. "007"
  // is read in base ten: leading zeros change nothing.
  const std::vector<std::pair<std::string, long long>> good = {
      {"1", 1}, {"007", 7}, {"65536", 65536}, {"9223372036854775807", 9223372036854775807LL},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.first);
    for (const std::vector<std::string>& task : {std::vector<std::string>{"-est"},
                                                 std::vector<std::string>{"-pred", "-modelfile", "m.txt"}}) {
      Config config;
      // A copy, because the same task serves each value; the fresh Config keeps one parse from
      // passing on what an earlier one set.
      std::vector<std::string> args = task;
      args.insert(args.end(), {"-maxline", c.first});
      EXPECT_TRUE(Parse(args, &config));
      EXPECT_EQ(config.max_line, c.second);
      EXPECT_TRUE(config.skipped.empty());
    }
  }
  // "+5" is refused here although option_value::ReadInteger takes "+7", so the sign needs a check
  // of its own. The last text is one more than the largest long long.
  for (const std::string bad : {"0", "-1", "+5", "", "abc", "1x", " 5", "1e3", "9223372036854775808"}) {
    SCOPED_TRACE(bad);
    Config config;
    EXPECT_FALSE(Parse({"-est", "-maxline", bad}, &config));
    // The message quotes the text as it was given, so the empty value yields "-maxline : not a
    // whole number of bytes, 1 or more".
    EXPECT_EQ(config.error, "-maxline " + bad + ": not a whole number of bytes, 1 or more");
    Config predict;
    EXPECT_FALSE(Parse({"-pred", "-modelfile", "m.txt", "-maxline", bad}, &predict));
  }
}

TEST(LineBoundOptionTest, ABadValueIsAUsageErrorNamingIt) {
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("train.txt"), "+a\n?b\n");
  const testutil::RunResult run = testutil::RunProgram(dir.path(), {"-est", "-maxline", "1k", "-trainfile", "train.txt"});
  EXPECT_EQ(run.status, 2);
  // Standard error must be the message and then the whole help text, byte for byte.
  EXPECT_EQ(run.err, "lanthix: -maxline 1k: not a whole number of bytes, 1 or more\n" +
                         testutil::ReadFile(LANTHIX_SOURCE_DIR "/tests/driver/golden/help.txt"));
  EXPECT_EQ(run.out, "");
  // The training file is still the sole entry, so the run stopped before it left an output or a
  // lock file behind.
  EXPECT_EQ(testutil::ListDir(dir.path()), std::vector<std::string>{"train.txt"});
}

}  // namespace
