// Under mpiexec, a training file that gives nothing to learn, or that the
// reader refuses, ends every process with status 1, one message and no
// file written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/TestUtil.h"
#include "tests/driver/ClusterTestUtil.h"

namespace {

using testutil::kMpiexec;

TEST(ClusterNothingToLearnTest, EveryProcessEndsAndNothingIsWritten) {
  if (kMpiexec[0] == '\0') GTEST_SKIP() << "built without MPI";
  struct Case {
    std::string content;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"", "train.txt: no sample: the file has no node line\n"},
      {"?a x:1\n?b\n#edge 0 1\n\n?b\n\n?a\n", "train.txt: no known node: every node is hidden ('?'), so no label is taught\n"},
      {"+a x:1\n?b\n\n+a x:nan\n", "train.txt:4: attribute 'x:nan': value 'nan' is not a finite number\n"},
      {"+a\n?b\n#edge 0 1\n\n#edge 0 0\n", "train.txt:5: edge or triangle lines at the end of the file belong to no sample (no node line follows them)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    testutil::TempDir dir;
    testutil::WriteFile(dir.File("train.txt"), c.content);
    // Leak checking is off under mpiexec: OpenMPI keeps allocations to the end.
    const std::string before = "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 OMPI_ALLOW_RUN_AS_ROOT=1 "
                               "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 timeout 120 '" + std::string(kMpiexec) +
                               "' --oversubscribe -n 3";
    const testutil::RunResult run = testutil::RunProgram(dir.path(), {"-est", "-trainfile", "train.txt"}, before);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // mpiexec adds its own report of the status after the program's message.
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(run.err.find(c.err, 1), std::string::npos) << run.err;
    EXPECT_EQ(testutil::ListDir(dir.path()), std::vector<std::string>{"train.txt"});
  }
}

}  // namespace
