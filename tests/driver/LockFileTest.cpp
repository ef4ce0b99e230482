// What may stand at ".lanthix.lock" besides a lock file of a run: a link
// or a directory stops the run, naming it, and the file a link points to is
// not touched; a file that is not the lock of a run (another name shares
// it, or it holds other text) is locked and left as it is; the file a run
// killed with SIGKILL left is taken over. Prediction takes no lock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/TestUtil.h"

namespace {

const char kTraining[] = "+a x:1\n?b y:1\n+b y:1\n#edge 0 1\n#edge 1 2\n";
const std::vector<std::string> kTrain = {"-est", "-trainfile", "train.txt", "-niter", "1", "-modelfile", "m.txt"};

TEST(LockFileTest, WhatStandsAtTheLockPath) {
  struct Case {
    std::string name;
    std::string setup;  // shell commands in the folder, which holds victim.txt
    int status;
    std::string err;
    bool lock_stays;  // whether .lanthix.lock is still there after the run
  };
  const std::string misplaced = " not a lock file; remove it or run in another directory\n";
  const std::vector<Case> cases = {
      {"link to a file", "ln -s victim.txt .lanthix.lock", 1, "lanthix: .lanthix.lock is a symbolic link," + misplaced,
       true},
      {"dangling link", "ln -s nowhere.txt .lanthix.lock", 1,
       "lanthix: .lanthix.lock is a symbolic link," + misplaced, true},
      {"directory", "mkdir .lanthix.lock", 1, "lanthix: .lanthix.lock is a directory," + misplaced, true},
      {"named pipe", "mkfifo .lanthix.lock", 1, "lanthix: .lanthix.lock is not a regular file," + misplaced, true},
      // Locked, but neither cut down nor removed.
      {"hard link", "ln victim.txt .lanthix.lock", 0, "training stopped at iteration 1: reached -niter 1\n", true},
      {"other text", "echo 'my notes' > .lanthix.lock", 0, "training stopped at iteration 1: reached -niter 1\n",
       true},
      // What a run killed with SIGKILL leaves: taken over, removed at the end.
      {"stale lock", "echo 999999999 > .lanthix.lock", 0, "training stopped at iteration 1: reached -niter 1\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    testutil::WriteFile(dir.File("train.txt"), kTraining);
    testutil::WriteFile(dir.File("victim.txt"), "precious\n");
    ASSERT_EQ(std::system(("cd '" + dir.path() + "' && " + c.setup).c_str()), 0);
    struct stat before;
    ASSERT_EQ(lstat(dir.File(".lanthix.lock").c_str(), &before), 0);
    const std::string lock_text = S_ISREG(before.st_mode) ? testutil::ReadFile(dir.File(".lanthix.lock")) : "";
    const testutil::RunResult run = testutil::RunProgram(dir.path(), kTrain);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(testutil::ReadFile(dir.File("victim.txt")), "precious\n");
    // A failed run writes nothing; one that ran leaves its outputs.
    EXPECT_EQ(testutil::FileExists(dir.File("m.txt")), c.status == 0);
    struct stat after;
    const bool stays = lstat(dir.File(".lanthix.lock").c_str(), &after) == 0;
    EXPECT_EQ(stays, c.lock_stays);
    if (stays) {
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ((after.st_mode & S_IFMT), (before.st_mode & S_IFMT));
      if (S_ISREG(after.st_mode)) {
        EXPECT_EQ(testutil::ReadFile(dir.File(".lanthix.lock")), lock_text);
      }
    }
  }
}

// Waits up to 20 s for path to exist.
bool WaitFor(const std::string& path) {
  for (int k = 0; k < 2000; ++k) {
    if (access(path.c_str(), F_OK) == 0) return true;
    usleep(10000);
  }
  return false;
}

// A training run holds the folder while it waits for its training file on a
// named pipe: a prediction there runs all the same, and writes its table.
TEST(LockFileTest, PredictionRunsBesideATrainingRun) {
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("train.txt"), kTraining);
  ASSERT_EQ(testutil::RunProgram(dir.path(), kTrain).status, 0);
  ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
  const std::string first = "cd '" + dir.path() + "' && (timeout 20 '" LANTHIX_BINARY
                            "' -est -trainfile pipe -niter 1 >first.out 2>first.err; echo $? >first.status) &";
  ASSERT_EQ(std::system(first.c_str()), 0);
  ASSERT_TRUE(WaitFor(dir.File(".lanthix.lock")));
  const testutil::RunResult pred =
      testutil::RunProgram(dir.path(), {"-pred", "-modelfile", "m.txt", "-testfile", "train.txt"});
  EXPECT_EQ(pred.status, 0) << pred.err;
  EXPECT_EQ(pred.err, "");
  EXPECT_TRUE(testutil::FileExists(dir.File("pred.txt")));
  EXPECT_TRUE(testutil::FileExists(dir.File(".lanthix.lock")));
  // The training run ends as usual once it has its file.
  testutil::WriteFile(dir.File("pipe"), kTraining);
  for (int k = 0; k < 2000 && testutil::ReadFile(dir.File("first.status")).empty(); ++k) usleep(10000);
  EXPECT_EQ(testutil::ReadFile(dir.File("first.status")), "0\n");
}

}  // namespace
