// -pred decodes as the model was trained to: the model file records the
// score, the preset and the passes the preset set, and -pred takes the
// stored score and passes unless its own options say otherwise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/TestUtil.h"

namespace {

// A ring of hidden nodes with chords between known ends, so that one pass
// of propagation leaves the beliefs short of where more passes take them.
std::string Ring() {
  std::string text;
  for (int i = 0; i < 12; ++i) {
    text += std::string(i % 4 == 0 ? "+" : "?") + (i < 6 ? "pos" : "neg") + " bias:1" + (i % 3 == 0 ? " x:1" : "") +
            "\n";
  }
  for (int i = 0; i < 12; ++i) text += "#edge " + std::to_string(i) + " " + std::to_string((i + 1) % 12) + "\n";
  return text + "#edge 0 5\n#edge 4 9\n#edge 2 8\n";
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(PredictTrainedSettingsTest, StoredScoreAndPassesAreTheDefaultsOfPrediction) {
  testutil::TempDir dir;
  const testutil::RunResult train = testutil::RunTraining(
      dir, Ring(), {"-preset", "accurate", "-cv", "0", "-niter", "3", "-modelfile", "m.txt"});
  ASSERT_EQ(train.status, 0) << train.err;
  const std::string model = testutil::ReadFile(dir.File("m.txt"));
  EXPECT_NE(model.find("\nnbpiter 100\nscore marginal\npreset accurate\nsetting none\n"), std::string::npos) << model;

  const auto predict = [&dir](const std::string& model_file, std::vector<std::string> extra) {
    std::vector<std::string> args = {"-pred", "-modelfile", model_file, "-testfile", "train.txt", "-predfile", "p.txt"};
    args.insert(args.end(), extra.begin(), extra.end());
    const testutil::RunResult run = testutil::RunProgram(dir.path(), args);
    EXPECT_EQ(run.status, 0) << run.err;
    return testutil::ReadFile(dir.File("p.txt"));
  };
  const std::string stored = predict("m.txt", {});
  EXPECT_EQ(stored, predict("m.txt", {"-nbpiter", "100", "-score", "marginal"}));
  EXPECT_NE(stored, predict("m.txt", {"-score", "maxproduct"}));
  // The same weights stored with one pass: -pred takes the file's count.
  testutil::WriteFile(dir.File("one.txt"), Replaced(model, "\nnbpiter 100\n", "\nnbpiter 1\n"));
  const std::string one_pass = predict("one.txt", {});
  EXPECT_NE(one_pass, stored);
  EXPECT_EQ(one_pass, predict("m.txt", {"-nbpiter", "1"}));
  EXPECT_EQ(predict("one.txt", {"-nbpiter", "100"}), stored);
}

}  // namespace
