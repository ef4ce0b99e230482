// -bptol, the propagation tolerance, and -lbfgsmemory, the correction pairs
// L-BFGS keeps: their values reach the training options, and a value they
// do not take is a bad command line naming the option.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/Config.h"
#include "tests/TestUtil.h"
#include "tests/driver/ParseArgs.h"

namespace {

std::string Joined(const std::vector<std::string>& args) {
  std::string joined;
  for (const std::string& arg : args) joined += "[" + arg + "]";
  return joined;
}

TEST(ToleranceAndMemoryOptionsTest, ValuesReachTheTrainingOptions) {
  struct Case {
    std::vector<std::string> args;  // after -est
    double bp_tolerance;
    int lbfgs_memory;
  };
  const std::vector<Case> cases = {
      {{}, 1e-6, 3},
      {{"-bptol", "1e-3", "-lbfgsmemory", "7"}, 1e-3, 7},
      {{"-bptol", "2", "-bptol", "0.5"}, 0.5, 3},
      {{"-bptol", "5e-324"}, 5e-324, 3},  // the least positive double
      {{"-bptol", "0x1p-20"}, 0x1p-20, 3},
      {{"-lbfgsmemory", "1"}, 1e-6, 1},
      {{"-lbfgsmemory", "+1000"}, 1e-6, 1000},
      // No preset sets them: they outlive one.
      {{"-bptol", "1e-4", "-lbfgsmemory", "9", "-preset", "accurate"}, 1e-4, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "-est");
    Config config;
    ASSERT_TRUE(testutil::ParseArgs(args, &config)) << config.error;
    EXPECT_TRUE(config.skipped.empty());
    const TrainOptions options = config.GetTrainOptions();
    EXPECT_EQ(options.bp_tolerance, c.bp_tolerance);
    EXPECT_EQ(options.lbfgs_memory, c.lbfgs_memory);
  }
}

// The program says why on standard error, then shows the help text there,
// writes nothing and ends with status 2.
TEST(ToleranceAndMemoryOptionsTest, BadValuesAreRefusedByName) {
  const std::string tolerance = "not a finite number > 0";
  const std::string memory = "not an integer from 1 to 1000";
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {{"-est", "-bptol", "0"}, "-bptol 0: " + tolerance},
      {{"-est", "-bptol", "-0"}, "-bptol -0: " + tolerance},
      {{"-est", "-bptol", "-1e-3"}, "-bptol -1e-3: " + tolerance},
      {{"-est", "-bptol", "inf"}, "-bptol inf: " + tolerance},
      {{"-est", "-bptol", "nan"}, "-bptol nan: " + tolerance},
      {{"-est", "-bptol", "1e999"}, "-bptol 1e999: " + tolerance},
      {{"-est", "-bptol", "1e-3x"}, "-bptol 1e-3x: " + tolerance},
      {{"-est", "-bptol", ""}, "-bptol : " + tolerance},
      {{"-est", "-bptol"}, "-bptol: needs a value"},
      {{"-est", "-lbfgsmemory", "0"}, "-lbfgsmemory 0: " + memory},
      {{"-est", "-lbfgsmemory", "1001"}, "-lbfgsmemory 1001: " + memory},
      {{"-est", "-lbfgsmemory", "-3"}, "-lbfgsmemory -3: " + memory},
      {{"-est", "-lbfgsmemory", "3.5"}, "-lbfgsmemory 3.5: " + memory},
      {{"-est", "-lbfgsmemory", "1e2"}, "-lbfgsmemory 1e2: " + memory},
      {{"-est", "-lbfgsmemory", "three"}, "-lbfgsmemory three: " + memory},
      {{"-est", "-lbfgsmemory"}, "-lbfgsmemory: needs a value"},
      // The first fault is the one named.
      {{"-est", "-lbfgsmemory", "0", "-bptol", "0"}, "-lbfgsmemory 0: " + memory},
      // Options of training, not of prediction.
      {{"-pred", "-modelfile", "m.txt", "-bptol", "1e-3"}, "-pred: unknown option -bptol"},
  };
  const std::string help = testutil::ReadFile(LANTHIX_SOURCE_DIR "/tests/driver/golden/help.txt");
  ASSERT_FALSE(help.empty());
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("train.txt"), "+a\n?b\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    const testutil::RunResult run = testutil::RunProgram(dir.path(), c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "lanthix: " + c.reason + "\n" + help);
    EXPECT_EQ(testutil::ListDir(dir.path()), std::vector<std::string>{"train.txt"});
  }
}

}  // namespace
