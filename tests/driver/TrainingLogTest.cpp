// -log FILE: a JSON object per evaluation, whose value is the one the
// progress lines print, and one for the end; the run's other outputs are
// those of a run without it; a log that would overwrite the training file
// is refused before anything is read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/TestUtil.h"

namespace {

// Two samples; one hidden node of each label has its truth told.
const char kTraining[] =
    "+a x:1\n?b y:1\n+b y:1\n?a x:1\n#edge 0 1\n#edge 1 2\n#edge 2 3\n\n"
    "+b y:1\n?a x:1 y:0.5\n+a x:1\n#edge 0 1\n#edge 1 2\n";

// The number after "KEY": in a JSON line, as text.
std::string Field(const std::string& line, const std::string& key) {
  const size_t at = line.find("\"" + key + "\": ");
  if (at == std::string::npos) return "";
  const size_t start = at + key.size() + 4;
  return line.substr(start, line.find_first_of(",}", start) - start);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(TrainingLogTest, RecordsEveryEvaluationAndTheEnd) {
  testutil::TempDir logged, plain;
  const testutil::RunResult run = testutil::RunTraining(logged, kTraining, {"-niter", "4", "-log", "run.log"});
  ASSERT_EQ(run.status, 0) << run.err;
  const testutil::RunResult without = testutil::RunTraining(plain, kTraining, {"-niter", "4"});
  EXPECT_EQ(run.out, without.out);
  EXPECT_EQ(run.err, without.err);
  EXPECT_EQ(testutil::ReadFile(logged.File("probability_lp.txt")), testutil::ReadFile(plain.File("probability_lp.txt")));

  const std::vector<std::string> lines = Lines(testutil::ReadFile(logged.File("run.log")));
  ASSERT_EQ(lines.size(), 5u);
  std::vector<std::string> printed;
  for (const std::string& line : Lines(run.out)) {
    const size_t at = line.find("log-likelihood : ");
    if (at != std::string::npos) printed.push_back(line.substr(at + 17));
  }
  ASSERT_EQ(printed.size(), 4u) << run.out;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Field(lines[i], "iteration"), std::to_string(i + 1)) << lines[i];
    char shown[64];
    std::snprintf(shown, sizeof shown, "%.8f", std::strtod(Field(lines[i], "value").c_str(), nullptr));
    EXPECT_EQ(shown, printed[i]);
    EXPECT_GT(std::strtod(Field(lines[i], "gradient_norm").c_str(), nullptr), 0.0) << lines[i];
    // Three hidden nodes of told truth over both samples, both labels among them.
    EXPECT_EQ(Field(lines[i], "hidden"), "3") << lines[i];
    EXPECT_NE(Field(lines[i], "auroc"), "null") << lines[i];
  }
  EXPECT_EQ(lines[4].rfind("{\"end\": \"iteration_limit\", \"iteration\": 4, ", 0), 0u) << lines[4];
  EXPECT_EQ(Field(lines[4], "propagation_runs"), "24") << lines[4];
}

TEST(TrainingLogTest, ALogOverTheTrainingFileIsRefusedFirst) {
  testutil::TempDir dir;
  const testutil::RunResult run = testutil::RunTraining(dir, kTraining, {"-niter", "1", "-log", "train.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("-log train.txt would overwrite -trainfile"), std::string::npos) << run.err;
  EXPECT_EQ(testutil::ReadFile(dir.File("train.txt")), kTraining);
}

}  // namespace
