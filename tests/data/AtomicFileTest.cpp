#include "data/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/TestUtil.h"

namespace {

// A process killed by SIGINT or SIGTERM while its files are half written
// leaves neither temporary files nor touched targets, and still ends by the
// signal.
TEST(AtomicFileTest, SignalRemovesTheTemporaryFiles) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    testutil::TempDir dir;
    testutil::WriteFile(dir.File("kept.txt"), "old\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      AtomicFile::RemoveTemporariesOnSignal();
      AtomicFile kept(dir.File("kept.txt"));
      AtomicFile fresh(dir.File("fresh.txt"));
      if (!kept.Open() || !fresh.Open()) _exit(3);
      std::fputs("half", kept.file());
      std::fflush(kept.file());
      std::raise(signal_number);
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(testutil::ListDir(dir.path()), std::vector<std::string>{"kept.txt"});
    EXPECT_EQ(testutil::ReadFile(dir.File("kept.txt")), "old\n");
  }
}

}  // namespace
