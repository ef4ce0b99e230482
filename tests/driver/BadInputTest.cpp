// Malformed training files: each gives its message, exit status 1, and no
// dictionary file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/TestUtil.h"

namespace {

struct BadInput {
  std::string content;
  std::vector<std::string> args;  // after -est -trainfile train.txt
  std::string message;            // the whole of stderr
};

TEST(BadInputTest, TrainingFileErrors) {
  const std::vector<BadInput> cases = {
      {"+a\n#comment\n", {}, "Data format wrong! Label must start with +/?\ntrain.txt:2: a node line must start with '+' (known) or '?' (hidden), not '#'\n"},
      {"+a\n\n-b x:1\n", {}, "Data format wrong! Label must start with +/?\ntrain.txt:3: a node line must start with '+' (known) or '?' (hidden), not '-'\n"},
      {"+a\n#edge 0\n", {}, "train.txt:2: edge line needs two node positions\n"},
      {"+a\n+a\n#triangle 0 1\n", {}, "train.txt:3: triangle line needs three node positions\n"},
      {"+a x\n", {}, "train.txt:1: attribute 'x' is not NAME:VALUE\n"},
      {"+a x:\n", {}, "train.txt:1: attribute 'x:' is not NAME:VALUE\n"},
      {"+a :5\n", {}, "train.txt:1: attribute ':5' is not NAME:VALUE\n"},
      {"+a\n#edge 0 1\n+a\n\n+a\n#edge 0 2\n+a\n", {}, "train.txt:6: node position 2 is outside its sample, which has 2 nodes\n"},
      {"#edge -1 0\n+a\n", {}, "train.txt:1: node position -1 is outside its sample, which has 1 nodes\n"},
      {"+a\n+a\n+a\n#triangle 0 1 3 1\n", {}, "train.txt:4: node position 3 is outside its sample, which has 3 nodes\n"},
      {"+a\n+a\n+a\n#triangle 0 1 2 3\n", {}, "train.txt:4: triangle kind 3 is not 0, 1 or 2\n"},
      {"+a\n+a\n+a\n#triangle 0 1 2 -1\n", {}, "train.txt:4: triangle kind -1 is not 0, 1 or 2\n"},
  };
  testutil::TempDir dir;
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.content);
    testutil::WriteFile(dir.File("train.txt"), c.content);
    std::vector<std::string> args = {"-est", "-trainfile", "train.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const testutil::RunResult run = testutil::RunProgram(dir.path(), args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(testutil::FileExists(dir.File("dict.txt")));
  }
}

TEST(BadInputTest, FilesThatCannotBeOpenedOrWritten) {
  testutil::TempDir dir;
  testutil::RunResult run = testutil::RunProgram(dir.path(), {"-est", "-trainfile", "missing.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "missing.txt: cannot open: No such file or directory\n");
  EXPECT_FALSE(testutil::FileExists(dir.File("dict.txt")));

  // dict.txt is written in the working directory; a directory in its place
  // makes the write fail.
  testutil::WriteFile(dir.File("train.txt"), "+a\n");
  ASSERT_EQ(mkdir(dir.File("dict.txt").c_str(), 0755), 0);
  run = testutil::RunProgram(dir.path(), {"-est", "-trainfile", "train.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("dict.txt: cannot write: ", 0), 0u) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST(BadInputTest, GoodFileRunsAndWritesTheDictionary) {
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("train.txt"), "+b x:1\n?a\n#edge 0 1\n\n+c\n");
  const testutil::RunResult run = testutil::RunProgram(dir.path(), {"-est", "-trainfile", "train.txt", "-niter", "1"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, 29), "num_label = 3\nnum_sample = 2\n");
  EXPECT_EQ(testutil::ReadFile(dir.File("dict.txt")), "a 0\nb 1\nc 2\n");
}

}  // namespace
