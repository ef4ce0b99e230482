#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/TestUtil.h"

namespace {

// Waits up to 20 s for path to exist (or, with gone, to be removed).
bool WaitFor(const std::string& path, bool gone = false) {
  for (int k = 0; k < 2000; ++k) {
    if ((access(path.c_str(), F_OK) == 0) != gone) return true;
    usleep(10000);
  }
  return false;
}

// Waits up to 20 s for a line in path, and returns what it holds.
std::string WaitForLine(const std::string& path) {
  std::string text;
  for (int k = 0; k < 2000 && text.find('\n') == std::string::npos; ++k) {
    usleep(10000);
    text = testutil::ReadFile(path);
  }
  return text;
}

// A first run holds the directory while it waits for its training file on
// a named pipe; a second run there fails at once, naming it; the first then
// finishes as usual and leaves no lock behind.
TEST(RunLockTest, SecondRunInTheSameDirectoryFailsAtOnce) {
  testutil::TempDir dir;
  ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
  testutil::WriteFile(dir.File("train.txt"), "+a\n?b\n#edge 0 1\n");
  const std::string first = "cd '" + dir.path() + "' && (timeout 20 '" LANTHIX_BINARY
                            "' -est -trainfile pipe -niter 1 >first.out 2>first.err; echo $? >first.status) &";
  ASSERT_EQ(std::system(first.c_str()), 0);
  ASSERT_TRUE(WaitFor(dir.File(".lanthix.lock")));
  const testutil::RunResult second =
      testutil::RunProgram(dir.path(), {"-est", "-trainfile", "train.txt", "-niter", "1"});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err.rfind("lanthix: another run (process ", 0), 0u) << second.err;
  EXPECT_NE(second.err.find("is writing its outputs in this directory"), std::string::npos) << second.err;
  EXPECT_EQ(second.out, "");
  testutil::WriteFile(dir.File("pipe"), "+a\n+b\n?b\n#edge 0 2\n");
  EXPECT_EQ(WaitForLine(dir.File("first.status")), "0\n");
  EXPECT_TRUE(WaitFor(dir.File(".lanthix.lock"), true));
  EXPECT_EQ(testutil::ReadFile(dir.File("first.err")), "training stopped at iteration 1: reached -niter 1\n");
  // With the lock gone, a run starts as usual.
  EXPECT_EQ(testutil::RunProgram(dir.path(), {"-est", "-trainfile", "train.txt", "-niter", "1"}).status, 0);
}

}  // namespace
