// A training file without line ends (a device, a binary written by
// mistake) ends the run with a message once its first line passes the
// bound, holding about the bound in memory meanwhile, never the whole file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/TestUtil.h"

namespace {

TEST(UnboundedInputTest, ADeviceWithoutLineEndsStopsAtTheBound) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string limit;  // of the address space, in KiB; empty for none
    std::string err;
  };
  const std::vector<Case> cases = {
      {"small bound", {"-maxline", "65536"}, "", "/dev/zero:1: line longer than 65536 bytes (raise it with -maxline)\n"},
      // Within an address space that holds the bound and little more.
      {"bound of 256 MiB", {"-maxline", "268435456"}, "400000",
       "/dev/zero:1: line longer than 268435456 bytes (raise it with -maxline)\n"},
      {"default bound", {}, "1400000", "/dev/zero:1: line longer than 1073741824 bytes (raise it with -maxline)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef LANTHIX_TEST_ASAN
    // AddressSanitizer reserves more address space than a limit allows.
    if (!c.limit.empty()) continue;
#endif
    testutil::TempDir dir;
    std::vector<std::string> args = {"-est", "-trainfile", "/dev/zero"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string before = (c.limit.empty() ? "" : "ulimit -v " + c.limit + " && ") + "timeout 60";
    const testutil::RunResult run = testutil::RunProgram(dir.path(), args, before);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(testutil::ListDir(dir.path()), std::vector<std::string>{});
  }
}

}  // namespace
