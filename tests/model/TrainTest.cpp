// Whole training runs of the program: output against reviewed golden files,
// and the rules of the training loop.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/TestUtil.h"

namespace {

const std::string kGolden = LANTHIX_SOURCE_DIR "/tests/model/golden/";

std::vector<std::string> IterLines(const std::string& out) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while ((pos = out.find("[Iter", pos)) != std::string::npos) {
    const size_t end = out.find('\n', pos);
    lines.push_back(out.substr(pos, end - pos));
    pos = end;
  }
  return lines;
}

TEST(TrainTest, ExampleMatchesGoldenOutput) {
  testutil::TempDir dir;
  const std::string example = testutil::ReadFile(LANTHIX_SOURCE_DIR "/examples/train.txt");
  const testutil::RunResult run = testutil::RunTraining(dir, example, {"-niter", "8"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "training stopped at iteration 8: reached -niter 8\n");
  EXPECT_EQ(run.out, testutil::Golden(kGolden + "example.out", run.out));
  const std::string scores = testutil::ReadFile(dir.File("probability_lp.txt"));
  EXPECT_EQ(scores, testutil::Golden(kGolden + "example.probability_lp.txt", scores));
  EXPECT_EQ(testutil::ReadFile(dir.File("dict.txt")), "benign 0\nfraud 1\n");
}

TEST(TrainTest, ZeroWeightsFirstLineAndRisingLikelihood) {
  testutil::TempDir dir;
  const std::string example = testutil::ReadFile(LANTHIX_SOURCE_DIR "/examples/train.txt");
  const testutil::RunResult run = testutil::RunTraining(dir, example, {"-niter", "20"});
  const std::vector<std::string> lines = IterLines(run.out);
  ASSERT_EQ(lines.size(), 20u);
  // 18 nodes, 2 labels: -18 ln 2.
  char first[64];
  std::snprintf(first, sizeof(first), "[Iter   1] log-likelihood : %.8lf", -18 * std::log(2.0));
  EXPECT_EQ(lines[0], first);
  EXPECT_EQ(lines[19].substr(0, 10), "[Iter  20]");
  const double last = std::atof(lines[19].substr(28).c_str());
  EXPECT_GT(last, -18 * std::log(2.0));
}

TEST(TrainTest, LoopRules) {
  testutil::TempDir dir;
  const std::string two_labels = "+a x:1\n?b y:1\n#edge 0 1\n";
  struct Case {
    std::string content;
    std::vector<std::string> args;
    size_t lines;
  };
  const std::vector<Case> cases = {
      {two_labels, {"-niter", "1"}, 1},
      {two_labels, {"-niter", "0"}, 1},
      {two_labels, {"-niter", "-3"}, 1},
      {two_labels, {"-niter", "4"}, 4},
      {two_labels, {"-niter", "4", "-method", "lbfgs"}, 4},
      // One label: every value is 0, within tolerance of the starting 0.
      {"+a x:1\n+a\n#edge 0 1\n", {"-niter", "9"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content + " " + c.args[1]);
    const testutil::RunResult run = testutil::RunTraining(dir, c.content, c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(IterLines(run.out).size(), c.lines);
  }
}

// One line on stderr says why training ended; a run whose values stop being
// finite says so instead, and fails.
TEST(TrainTest, OneLineSaysWhyTrainingEnded) {
  struct Case {
    std::string content;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string two_labels = "+a x:1\n+b y:1\n#edge 0 1\n";
  const std::string untaught = "warning: label \"b\" occurs only on hidden nodes of train.txt; no known node teaches it\n";
  const std::vector<Case> cases = {
      {two_labels, {"-niter", "4"}, 0, "training stopped at iteration 4: reached -niter 4\n"},
      {two_labels, {"-niter", "0"}, 0,
       "warning: -niter 0 still runs one iteration\ntraining stopped at iteration 1: reached -niter 0\n"},
      // One label: every value is 0, within tolerance of the starting 0.
      {"+a x:1\n+a\n#edge 0 1\n", {"-niter", "9"}, 0,
       "training converged at iteration 1: the log-likelihood changed by less than 0.001\n"},
      // No weight touches these nodes: the gradient is zero from the start.
      {"+a\n+b\n", {"-method", "lbfgs"}, 0,
       "training converged at iteration 1: the gradient is within the optimiser's tolerance\n"},
      // Finite values whose sum overflows: every method stops at the first
      // gradient that is not finite.
      {"+a v:1e308 v:1e308\n?b w:1e308\n#edge 0 1\n", {"-method", "lbfgs"}, 1,
       untaught + "training stopped at iteration 1: the gradient of the log-likelihood is not a finite number; the "
       "weights of the last finite point are kept\n"},
      {"+a v:1e308 v:1e308\n?b w:1e308\n#edge 0 1\n", {}, 1,
       untaught + "training stopped at iteration 1: the gradient of the log-likelihood is not a finite number; the "
       "weights of the last finite point are kept\n"},
  };
  testutil::TempDir dir;
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& arg : c.args) joined += " " + arg;
    SCOPED_TRACE(c.content + joined);
    const testutil::RunResult run = testutil::RunTraining(dir, c.content, c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
  }
}

// A label that hidden nodes carry and no known node does is a class nothing
// teaches: a warning names it and the file, and the outputs stay as they are.
TEST(TrainTest, LabelsOnHiddenNodesOnlyAreWarnedAbout) {
  struct Case {
    std::string content;
    std::vector<std::string> untaught;  // in id order
  };
  const std::vector<Case> cases = {
      {"+a x:1\n?b x:1\n#edge 0 1\n", {"b"}},
      // Known in a later sample: taught.
      {"+a x:1\n?b x:1\n#edge 0 1\n\n+b\n", {}},
      {"?a x:1\n+b\n?c\n\n?a\n", {"a", "c"}},
      // A bare '?' is the empty name.
      {"+a x:1\n?\n", {""}},
      {"+a\n+b\n?a\n", {}},
  };
  testutil::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const testutil::RunResult run = testutil::RunTraining(dir, c.content, {"-niter", "1"});
    EXPECT_EQ(run.status, 0);
    std::string warnings;
    for (const std::string& name : c.untaught) {
      warnings += "warning: label \"" + name + "\" occurs only on hidden nodes of train.txt; no known node teaches it\n";
    }
    EXPECT_EQ(run.err, warnings + "training stopped at iteration 1: reached -niter 1\n");
    EXPECT_EQ(run.out.rfind("num_label = ", 0), 0u);
  }
}

TEST(TrainTest, SingleLabelScoresHiddenNodesZero) {
  testutil::TempDir dir;
  const testutil::RunResult run = testutil::RunTraining(dir, "+a x:1\n?a\n#edge 0 1\n", {"-niter", "1"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(testutil::ReadFile(dir.File("probability_lp.txt")), "-1 \n0 0.0000\n");
}

TEST(TrainTest, UnwritableScoreFileStopsAtFirstAttempt) {
  testutil::TempDir dir;
  ASSERT_EQ(mkdir(dir.File("probability_lp.txt").c_str(), 0755), 0);
  const testutil::RunResult run = testutil::RunTraining(dir, "+a\n?b\n\n+a\n?b\n", {});
  EXPECT_EQ(run.status, 1);
  // Found before the training file is read: one message, nothing printed
  // or written.
  EXPECT_EQ(run.err, "probability_lp.txt: cannot write: Is a directory\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(testutil::ListDir(dir.path()), (std::vector<std::string>{"probability_lp.txt", "train.txt"}));
}

// The runs that used all their passes are counted over the whole training:
// three runs per sample and iteration (clamped, free, scoring).
TEST(TrainTest, CountsTheRunsThatHitThePassBound) {
  testutil::TempDir dir;
  const std::string loop = "+a x:1\n?b\n?a y:1\n+b\n#edge 0 1\n#edge 1 2\n#edge 2 3\n#edge 3 0\n#edge 0 2\n";
  const testutil::RunResult bound = testutil::RunTraining(dir, loop + "\n" + loop, {"-niter", "2", "-nbpiter", "1"});
  ASSERT_EQ(bound.status, 0) << bound.err;
  // At zero weights the free run's messages are uniform and settle at once.
  EXPECT_NE(bound.err.find("propagation: 10 of 12 runs used all 1 passes (-nbpiter) before the messages settled\n"),
            std::string::npos)
      << bound.err;
  // Propagation on a tree settles within its diameter.
  const testutil::RunResult tree = testutil::RunTraining(dir, "+a\n?b\n+a\n#edge 0 1\n#edge 1 2\n", {"-niter", "3"});
  ASSERT_EQ(tree.status, 0) << tree.err;
  EXPECT_EQ(tree.err.find("propagation:"), std::string::npos) << tree.err;
}

}  // namespace
