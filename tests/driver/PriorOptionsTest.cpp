// The options of the prior: -l2 for both blocks, -l2node and -l2edge for
// one each, and -edgeprior's centre; their strict values and their order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/Config.h"
#include "tests/driver/ParseArgs.h"
#include "model/Prior.h"
#include "tests/TestUtil.h"

namespace {

// An -est command line of these options.
bool Parse(std::vector<std::string> args, Config* config) {
  args.insert(args.begin(), "-est");
  return testutil::ParseArgs(args, config);
}

std::string Joined(const std::vector<std::string>& args) {
  std::string joined;
  for (const std::string& arg : args) joined += "[" + arg + "]";
  return joined;
}

// The strengths training uses, whatever the order of the options; a preset
// sets all of them, so what comes before it is lost and what comes after
// it wins.
TEST(PriorOptionsTest, StrengthsAndCentreFromTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    double node, edge, homophily;
  };
  const std::vector<Case> cases = {
      {{}, 0.0, 0.0, 0.0},
      {{"-l2", "1"}, 1.0, 1.0, 0.0},
      {{"-l2edge", "5", "-l2", "1"}, 1.0, 5.0, 0.0},
      {{"-l2", "1", "-l2edge", "5"}, 1.0, 5.0, 0.0},
      {{"-l2node", "2", "-l2", "1"}, 2.0, 1.0, 0.0},
      {{"-l2node", "2"}, 2.0, 0.0, 0.0},
      {{"-l2node", "0", "-l2edge", "0.5", "-l2", "3", "-l2", "4"}, 0.0, 0.5, 0.0},
      {{"-edgeprior", "homophily:2", "-l2edge", "1e1"}, 0.0, 10.0, 2.0},
      {{"-edgeprior", "homophily:-0.5", "-edgeprior", "homophily:1.25"}, 0.0, 0.0, 1.25},
      {{"-edgeprior", "homophily:-0.5"}, 0.0, 0.0, -0.5},
      {{"-l2edge", "5", "-edgeprior", "homophily:1", "-preset", "accurate"}, 0.1, 0.1, 0.0},
      {{"-preset", "accurate", "-l2edge", "5", "-edgeprior", "homophily:1"}, 0.1, 5.0, 1.0},
      {{"-l2node", "5", "-preset", "default", "-l2", "2"}, 2.0, 2.0, 0.0},
  };
  WeightLayout layout;
  layout.Build(2, 1, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    Config config;
    ASSERT_TRUE(Parse(c.args, &config)) << config.error;
    const TrainOptions options = config.GetTrainOptions();
    const Prior prior(layout, options);
    EXPECT_EQ(prior.node_strength(), c.node);
    EXPECT_EQ(prior.edge_strength(), c.edge);
    EXPECT_EQ(options.edge_homophily, c.homophily);
  }
}

// A value the option does not take is a bad command line, with the option,
// the value and what is wrong said; the first bad value is the one named.
TEST(PriorOptionsTest, BadValuesAreNamed) {
  const std::string number = "not a finite number >= 0";
  const std::string form = "expected homophily:M, M a finite number (log-odds)";
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {{"-l2node", "-1"}, "-l2node -1: " + number},
      {{"-l2edge", "nan"}, "-l2edge nan: " + number},
      {{"-l2edge", "inf"}, "-l2edge inf: " + number},
      {{"-l2node", ""}, "-l2node : " + number},
      {{"-l2node", "1x", "-l2edge", "-2"}, "-l2node 1x: " + number},
      {{"-edgeprior", "none"}, "-edgeprior none: " + form},
      {{"-edgeprior", "homophily:"}, "-edgeprior homophily:: " + form},
      {{"-edgeprior", "homophily"}, "-edgeprior homophily: " + form},
      {{"-edgeprior", "homophily:2x"}, "-edgeprior homophily:2x: " + form},
      {{"-edgeprior", "homophily:1e999"}, "-edgeprior homophily:1e999: " + form},
      {{"-edgeprior", "heterophily:1"}, "-edgeprior heterophily:1: " + form},
      {{"-edgeprior", "2"}, "-edgeprior 2: " + form},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    Config config;
    EXPECT_FALSE(Parse(c.args, &config));
    EXPECT_EQ(config.error, c.reason);
  }
}

// The program says why on standard error, then shows the help text there and
// writes nothing; a centre without an edge strength is warned about and
// changes nothing.
TEST(PriorOptionsTest, ProgramReportsBadValuesAndAnIdleCentre) {
  const std::string help = testutil::ReadFile(LANTHIX_SOURCE_DIR "/tests/driver/golden/help.txt");
  ASSERT_FALSE(help.empty());
  testutil::TempDir dir;
  const std::string content = testutil::ReadFile(LANTHIX_SOURCE_DIR "/examples/train.txt");
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"-l2edge", "-0.5"}, std::vector<std::string>{"-edgeprior", "none"}}) {
    SCOPED_TRACE(Joined(bad));
    const testutil::RunResult run = testutil::RunTraining(dir, content, bad);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "lanthix: " + bad[0] + " " + bad[1] + ": " +
                           (bad[0] == "-l2edge" ? "not a finite number >= 0\n"
                                                : "expected homophily:M, M a finite number (log-odds)\n") +
                           help);
    EXPECT_EQ(testutil::ListDir(dir.path()), std::vector<std::string>{"train.txt"});
  }
  const testutil::RunResult plain = testutil::RunTraining(dir, content, {"-niter", "3", "-l2node", "1"});
  const std::string scores = testutil::ReadFile(dir.File("probability_lp.txt"));
  const testutil::RunResult idle =
      testutil::RunTraining(dir, content, {"-niter", "3", "-l2node", "1", "-edgeprior", "homophily:2"});
  EXPECT_EQ(idle.status, 0);
  EXPECT_EQ(idle.out, plain.out);
  EXPECT_EQ(testutil::ReadFile(dir.File("probability_lp.txt")), scores);
  EXPECT_EQ(idle.err,
            "warning: -edgeprior homophily:2 does nothing: the edge weights have no prior (-l2edge or -l2)\n" +
                plain.err);
}

}  // namespace
