// A process that may run on fewer cores than -nthreads asks for (a launcher
// such as mpiexec bound it to one) says so once on standard error, naming
// the way out, and trains exactly as it would on every core.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "graph/WorkTeam.h"
#include "tests/TestUtil.h"

namespace {

// Compared as exact text, so both 4s must stay equal to the -nthreads value of the first case
// below.
const char kOneCore[] =
    "warning: this process may run on 1 core, fewer than the 4 threads of -nthreads 4; under mpiexec, "
    "--bind-to none lets it use more\n";

struct Outputs {
  testutil::RunResult run;
  std::string scores;
  std::string model;
  std::string predictions;
};

// Reads the files a run leaves in dir and then deletes them, so the next run in the same directory
// cannot pass on its predecessor's output. train.txt and model.txt are not in the list and survive
// from run to run.
Outputs RunIn(const testutil::TempDir& dir, const std::vector<std::string>& args, const std::string& shell_before) {
  Outputs outputs;
  outputs.run = testutil::RunProgram(dir.path(), args, shell_before);
  outputs.scores = testutil::ReadFile(dir.File("probability_lp.txt"));
  outputs.model = testutil::ReadFile(dir.File("m.txt"));
  outputs.predictions = testutil::ReadFile(dir.File("p.txt"));
  for (const char* name : {"probability_lp.txt", "m.txt", "p.txt"}) std::remove(dir.File(name).c_str());
  return outputs;
}

TEST(FewCoresWarningTest, OneCoreWarnsOnceAndTrainsAsOnEveryCore) {
  if (std::system("taskset -c 0 true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no taskset";
  // The unbound run is the reference and must not warn itself; with 2 cores allowed, -nthreads 4
  // would already ask for too many.
  if (WorkTeam::AllowedCores() < 4) GTEST_SKIP() << "this test itself runs on fewer than 4 cores";
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("train.txt"), testutil::ReadFile(LANTHIX_SOURCE_DIR "/examples/train.txt"));
  struct Case {
    std::vector<std::string> args;
    std::string warning;  // on one core
  };
  // Only the first case asks for more threads than the one core; one thread fits, and without
  // -nthreads no warning is expected either.
  const std::vector<Case> cases = {
      {{"-est", "-trainfile", "train.txt", "-niter", "3", "-modelfile", "m.txt", "-nthreads", "4"}, kOneCore},
      {{"-est", "-trainfile", "train.txt", "-niter", "3", "-modelfile", "m.txt", "-nthreads", "1"}, ""},
      {{"-est", "-trainfile", "train.txt", "-niter", "3", "-modelfile", "m.txt"}, ""},
  };
  for (const Case& c : cases) {
    const Outputs free = RunIn(dir, c.args, "");
    const Outputs bound = RunIn(dir, c.args, "taskset -c 0");
    ASSERT_EQ(free.run.status, 0) << free.run.err;
    EXPECT_EQ(bound.run.status, 0);
    // Whole-string equality pins the warning to the front of standard error and fails if it
    // appears twice.
    EXPECT_EQ(bound.run.err, c.warning + free.run.err);
    EXPECT_EQ(bound.run.out, free.run.out);
    EXPECT_EQ(bound.scores, free.scores);
    EXPECT_EQ(bound.model, free.model);
  }
  // Prediction warns the same way, and every core it asks for counts.
  const std::vector<std::string> predict = {"-pred", "-modelfile", "model.txt", "-testfile", "train.txt",
                                            "-predfile", "p.txt", "-nthreads", "0"};
  // The model goes to model.txt because RunIn deletes m.txt, and both predictions below need it.
  ASSERT_EQ(RunIn(dir, {"-est", "-trainfile", "train.txt", "-niter", "3", "-modelfile", "model.txt"}, "").run.status,
            0);
  const Outputs free = RunIn(dir, predict, "");
  const Outputs bound = RunIn(dir, predict, "taskset -c 0");
  // With -nthreads 0 the warning counts the machine's cores, not the allowed ones: on a machine of
  // 8 it says "fewer than the 8 threads".
  const std::string machine = std::to_string(WorkTeam::MachineCores());
  EXPECT_EQ(bound.run.err, "warning: this process may run on 1 core, fewer than the " + machine +
                               " threads of -nthreads 0; under mpiexec, --bind-to none lets it use more\n" +
                               free.run.err);
  EXPECT_EQ(bound.run.out, free.run.out);
  EXPECT_EQ(bound.predictions, free.predictions);
  // Two empty prediction files would also compare equal, so the match above needs this to mean
  // anything.
  EXPECT_FALSE(free.predictions.empty());
}

}  // namespace
