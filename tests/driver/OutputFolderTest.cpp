// An output that cannot be written where it stands (its folder is missing
// or a file, the name is empty, a directory is in its place) is found
// before the input is read, not once the work is done: status 1, one
// message naming it, nothing written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/TestUtil.h"

namespace {

TEST(OutputFolderTest, UnusableOutputsAreFoundBeforeReading) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The inputs are a named pipe nobody writes: a run that read first would
  // wait until the timeout ends it.
  const std::vector<std::string> est = {"-est", "-trainfile", "pipe"};
  const std::vector<std::string> pred = {"-pred", "-modelfile", "pipe", "-testfile", "pipe"};
  auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const std::vector<Case> cases = {
      {with(est, {"-modelfile", "missing/m.txt"}), "missing/m.txt: cannot write: No such file or directory\n"},
      {with(est, {"-modelfile", ""}), "-modelfile \"\": cannot write: the file name is empty\n"},
      {with(est, {"-modelfile", "sub"}), "sub: cannot write: Is a directory\n"},
      {with(est, {"-modelfile", "sub/"}), "sub/: cannot write: Is a directory\n"},
      {with(est, {"-modelfile", "file.txt/m.txt"}), "file.txt/m.txt: cannot write: Not a directory\n"},
      {with(est, {"-scorefile", "missing/s.tsv"}), "missing/s.tsv: cannot write: No such file or directory\n"},
      {with(est, {"-scorefile", ""}), "-scorefile \"\": cannot write: the file name is empty\n"},
      {with(est, {"-modelfile", "m.txt", "-scorefile", "sub"}), "sub: cannot write: Is a directory\n"},
      {with(pred, {"-predfile", "missing/p.tsv"}), "missing/p.tsv: cannot write: No such file or directory\n"},
      {with(pred, {"-predfile", ""}), "-predfile \"\": cannot write: the file name is empty\n"},
      {with(pred, {"-predfile", "sub/"}), "sub/: cannot write: Is a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    testutil::TempDir dir;
    ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
    testutil::WriteFile(dir.File("sub/kept.txt"), "kept\n");
    testutil::WriteFile(dir.File("file.txt"), "file\n");
    const testutil::RunResult run = testutil::RunProgram(dir.path(), c.args, "timeout 20");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(testutil::ListDir(dir.path()), (std::vector<std::string>{"file.txt", "pipe", "sub"}));
    EXPECT_EQ(testutil::ListDir(dir.File("sub")), std::vector<std::string>{"kept.txt"});
  }
}

}  // namespace
