#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/TestUtil.h"

namespace {

std::vector<double> Likelihoods(const std::string& out) {
  std::vector<double> values;
  const std::string marker = "log-likelihood : ";
  for (size_t pos = 0; (pos = out.find(marker, pos)) != std::string::npos; pos += marker.size()) {
    values.push_back(std::strtod(out.c_str() + pos + marker.size(), nullptr));
  }
  return values;
}

struct Outputs {
  testutil::RunResult run;
  std::string scores;
  std::string model;  // the weights to the last bit
};

// 150 small loopy samples with triangles: more samples than the blocks
// they are cut into.
std::string ManySamples() {
  std::mt19937 rng(11);
  std::string text;
  for (int s = 0; s < 150; ++s) {
    const int n = 6 + static_cast<int>(rng() % 10);
    for (int i = 0; i < n; ++i) {
      const int label = static_cast<int>(rng() % 3);
      text += (rng() % 10 < 3 ? "+" : "?") + std::to_string(label) + " a" + std::to_string(label) + ":1 b" +
              std::to_string(rng() % 4) + ":0.5\n";
    }
    for (int i = 1; i < n; ++i) text += "#edge " + std::to_string(i) + " " + std::to_string(rng() % i) + "\n";
    text += "#edge 0 " + std::to_string(n - 1) + " far\n#triangle 0 1 2 " + std::to_string(rng() % 3) + "\n\n";
  }
  return text;
}

// One sample large enough for its graph to be shared out among threads:
// a preferential-attachment graph with triangles.
std::string OneLargeSample() {
  std::mt19937 rng(5);
  std::string text;
  const int n = 12000;
  for (int i = 0; i < n; ++i) {
    const int label = static_cast<int>(rng() % 2);
    text += (rng() % 10 < 3 ? "+" : "?") + std::to_string(label) + " a" + std::to_string(label) + ":1 b" +
            std::to_string(rng() % 5) + ":0.5\n";
  }
  std::vector<int> ends = {0};
  for (int i = 1; i < n; ++i) {
    const int to = ends[rng() % ends.size()];
    text += "#edge " + std::to_string(i) + " " + std::to_string(to) + "\n";
    ends.push_back(i);
    ends.push_back(to);
    if (i % 9 == 0) text += "#triangle " + std::to_string(i) + " " + std::to_string(to) + " " + std::to_string(i - 1) + " 0\n";
  }
  return text;
}

Outputs Train(const testutil::TempDir& dir, const std::vector<std::string>& extra) {
  std::vector<std::string> args = {"-est", "-trainfile", "train.txt", "-niter", "4", "-modelfile", "m.txt"};
  args.insert(args.end(), extra.begin(), extra.end());
  Outputs outputs;
  // A deadlock would end the run at the limit, not hang the suite.
  outputs.run = testutil::RunProgram(dir.path(), args, "timeout 60");
  outputs.scores = testutil::ReadFile(dir.File("probability_lp.txt"));
  outputs.model = testutil::ReadFile(dir.File("m.txt"));
  return outputs;
}

// Samples in parallel: one thread is the sequential run to the byte; any
// other count gives the same bytes as every other, whatever the count, and
// values within rounding of the sequential ones.
TEST(ThreadsTest, ResultsDoNotDependOnTheThreadCount) {
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("train.txt"), ManySamples());
  for (const std::vector<std::string>& method : {std::vector<std::string>{}, {"-method", "lbfgs"}}) {
    SCOPED_TRACE(method.empty() ? "gradient" : "lbfgs");
    const Outputs plain = Train(dir, method);
    ASSERT_EQ(plain.run.status, 0) << plain.run.err;
    std::vector<std::string> one = method, two = method, seven = method;
    one.insert(one.end(), {"-nthreads", "1"});
    two.insert(two.end(), {"-nthreads", "2"});
    seven.insert(seven.end(), {"-nthreads", "7"});
    const Outputs single = Train(dir, one);
    EXPECT_EQ(single.run.out, plain.run.out);
    EXPECT_EQ(single.scores, plain.scores);
    EXPECT_EQ(single.model, plain.model);
    const Outputs a = Train(dir, two);
    const Outputs b = Train(dir, seven);
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    EXPECT_EQ(a.run.out, b.run.out);
    EXPECT_EQ(a.scores, b.scores);
    EXPECT_EQ(a.model, b.model);
    const std::vector<double> sequential = Likelihoods(plain.run.out), parallel = Likelihoods(a.run.out);
    ASSERT_EQ(parallel.size(), sequential.size());
    for (size_t k = 0; k < sequential.size(); ++k) {
      EXPECT_NEAR(parallel[k], sequential[k], 1e-9 * std::fabs(sequential[k])) << "iteration " << k + 1;
    }
  }
}

// A lone sample takes every thread into its graph's runs, which changes
// who computes each message but not what: the same bytes as one thread.
TEST(ThreadsTest, OneLargeSampleGivesTheSequentialBytes) {
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("train.txt"), OneLargeSample());
  for (const std::vector<std::string>& method : {std::vector<std::string>{}, {"-method", "lbfgs"}}) {
    SCOPED_TRACE(method.empty() ? "gradient" : "lbfgs");
    std::vector<std::string> one = method, four = method;
    one.insert(one.end(), {"-nthreads", "1"});
    four.insert(four.end(), {"-nthreads", "4"});
    const Outputs single = Train(dir, one);
    const Outputs shared = Train(dir, four);
    ASSERT_EQ(single.run.status, 0) << single.run.err;
    EXPECT_EQ(shared.run.status, 0);
    EXPECT_EQ(shared.run.out, single.run.out);
    EXPECT_EQ(shared.run.err, single.run.err);
    EXPECT_EQ(shared.scores, single.scores);
    EXPECT_EQ(shared.model, single.model);
  }
}

// The same for prediction, graph after graph: the results table and the
// report do not depend on the thread count.
TEST(ThreadsTest, PredictionOfALargeGraphGivesTheSequentialBytes) {
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("train.txt"), OneLargeSample());
  ASSERT_EQ(Train(dir, {"-niter", "2"}).run.status, 0);
  std::string tables[2];
  std::string reports[2];
  const char* counts[2] = {"1", "4"};
  for (int k = 0; k < 2; ++k) {
    const testutil::RunResult run = testutil::RunProgram(
        dir.path(), {"-pred", "-modelfile", "m.txt", "-testfile", "train.txt", "-nthreads", counts[k]}, "timeout 60");
    ASSERT_EQ(run.status, 0) << run.err;
    tables[k] = testutil::ReadFile(dir.File("pred.txt"));
    reports[k] = run.out;
  }
  EXPECT_FALSE(tables[0].empty());
  EXPECT_EQ(tables[1], tables[0]);
  EXPECT_EQ(reports[1], reports[0]);
}

}  // namespace
