// A run killed outright (SIGKILL, a machine that went down) leaves its
// temporary files beside their targets. The next run that writes those
// targets removes the ones whose process is gone, and nothing else: not
// those of a live process, not names of another pattern, not links or
// directories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/TestUtil.h"

namespace {

// The id of a process that has ended: a child made and reaped here.
pid_t DeadPid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

TEST(StaleTemporaryTest, TemporariesOfEndedProcessesAreRemoved) {
  const std::string dead = std::to_string(DeadPid());
  const std::string live = std::to_string(getpid());
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> stale;  // removed by the run
  };
  const std::vector<std::string> kept = {
      // A process that is still there.
      "s.tsv.tmp." + live + ".AbC123",
      // Not the pattern of a temporary: six letters or digits after the id.
      "s.tsv.tmp." + dead + ".AbC12", "s.tsv.tmp." + dead + ".AbC1234", "s.tsv.tmp." + dead + ".AbC12-",
      "s.tsv.tmp." + dead, "s.tsv.tmp.x" + dead + ".AbC123", "s.tsv.tmp." + dead + ".AbC123.bak",
      // Beside no output of the run.
      "other.txt.tmp." + dead + ".AbC123",
  };
  const std::vector<Case> cases = {
      {{"-est", "-trainfile", "train.txt", "-niter", "1", "-modelfile", "m.txt", "-scorefile", "s.tsv"},
       {"dict.txt.tmp." + dead + ".q1W2e3", "m.txt.tmp." + dead + ".AbC123", "probability_lp.txt.tmp." + dead + ".zzzzzz",
        "s.tsv.tmp." + dead + ".AbC123"}},
      {{"-pred", "-modelfile", "m.txt", "-testfile", "train.txt", "-predfile", "s.tsv"},
       {"s.tsv.tmp." + dead + ".AbC123"}},
  };
  const std::string training = "+a x:1\n?b y:1\n+b y:1\n#edge 0 1\n#edge 1 2\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    testutil::TempDir dir;
    testutil::WriteFile(dir.File("train.txt"), training);
    if (c.args[0] == "-pred") {
      ASSERT_EQ(testutil::RunProgram(dir.path(), {"-est", "-trainfile", "train.txt", "-niter", "1", "-modelfile",
                                                  "m.txt"}).status,
                0);
    }
    for (const std::string& name : kept) testutil::WriteFile(dir.File(name), "kept\n");
    for (const std::string& name : c.stale) testutil::WriteFile(dir.File(name), "stale\n");
    // A link and a directory of the pattern stay, and so does what the link
    // points to.
    testutil::WriteFile(dir.File("victim.txt"), "precious\n");
    const std::string link = "s.tsv.tmp." + dead + ".LiNk00";
    const std::string folder = "s.tsv.tmp." + dead + ".DiR000";
    ASSERT_EQ(symlink("victim.txt", dir.File(link).c_str()), 0);
    ASSERT_EQ(mkdir(dir.File(folder).c_str(), 0755), 0);
    const std::vector<std::string> before = testutil::ListDir(dir.path());

    const testutil::RunResult run = testutil::RunProgram(dir.path(), c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> after = testutil::ListDir(dir.path());
    for (const std::string& name : c.stale) {
      EXPECT_FALSE(testutil::FileExists(dir.File(name))) << name;
    }
    for (const std::string& name : before) {
      bool stale = false;
      for (const std::string& s : c.stale) stale = stale || s == name;
      if (!stale) {
        EXPECT_TRUE(std::find(after.begin(), after.end(), name) != after.end()) << name;
      }
    }
    for (const std::string& name : kept) EXPECT_EQ(testutil::ReadFile(dir.File(name)), "kept\n") << name;
    EXPECT_EQ(testutil::ReadFile(dir.File("victim.txt")), "precious\n");
    struct stat info;
    ASSERT_EQ(lstat(dir.File(link).c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(lstat(dir.File(folder).c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
  }
}

}  // namespace
