// The default training was once named "spec": -preset spec and model files
// that record "preset spec" must still work, as the default training, while
// everything written names it "default".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/Config.h"
#include "model/ModelArchive.h"
#include "tests/TestUtil.h"
#include "tests/driver/ParseArgs.h"

namespace {

// Hidden nodes on a ring with some known ones, enough for marginals to
// differ from the weights' defaults after a few iterations.
std::string Ring() {
  std::string text;
  for (int i = 0; i < 10; ++i) {
    text += std::string(i % 3 == 0 ? "+" : "?") + (i < 5 ? "pos" : "neg") + " bias:1" + (i % 2 == 0 ? " x:1" : "") +
            "\n";
  }
  for (int i = 0; i < 10; ++i) text += "#edge " + std::to_string(i) + " " + std::to_string((i + 1) % 10) + "\n";
  return text;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(FormerPresetNameTest, SpecReadsAsTheDefaultTraining) {
  testutil::TempDir dir;
  // -score marginal makes the model file record its training, preset line
  // included. Every spelling of the default training (none, the new name,
  // the former one) must train the same model, written under the new name;
  // -preset accurate before it shows the preset really resets.
  const std::vector<std::vector<std::string>> spellings = {
      {}, {"-preset", "default"}, {"-preset", "spec"}, {"-preset", "accurate", "-preset", "spec"}};
  std::string first_model;
  for (const std::vector<std::string>& spelling : spellings) {
    SCOPED_TRACE(testing::PrintToString(spelling));
    std::vector<std::string> args = {"-est"};
    args.insert(args.end(), spelling.begin(), spelling.end());
    Config config;
    ASSERT_TRUE(testutil::ParseArgs(args, &config));
    const Config defaults;
    EXPECT_EQ(config.preset, "default");
    EXPECT_EQ(config.niter, defaults.niter);
    EXPECT_EQ(config.nbpiter, defaults.nbpiter);
    EXPECT_EQ(config.method, defaults.method);
    EXPECT_EQ(config.l2, defaults.l2);
    EXPECT_EQ(config.cv, defaults.cv);
    EXPECT_EQ(config.score, defaults.score);

    args = spelling;
    args.insert(args.end(), {"-score", "marginal", "-niter", "3", "-modelfile", "m.txt"});
    const testutil::RunResult train = testutil::RunTraining(dir, Ring(), args);
    ASSERT_EQ(train.status, 0) << train.err;
    const std::string model = testutil::ReadFile(dir.File("m.txt"));
    EXPECT_NE(model.find("\nscore marginal\npreset default\nsetting none\n"), std::string::npos) << model;
    if (first_model.empty()) first_model = model;
    EXPECT_EQ(model, first_model);
  }

  // A file written under the former name loads as the default training and
  // predicts as the same model written under the new one.
  testutil::WriteFile(dir.File("old.txt"), Replaced(first_model, "\npreset default\n", "\npreset spec\n"));
  ModelArchive old_archive;
  ASSERT_TRUE(old_archive.Load(dir.File("old.txt")));
  EXPECT_EQ(old_archive.preset, "default");
  EXPECT_EQ(old_archive.score, ScoreBy::kMarginal);
  const auto predict = [&dir](const std::string& model_file) {
    const testutil::RunResult run = testutil::RunProgram(
        dir.path(), {"-pred", "-modelfile", model_file, "-testfile", "train.txt", "-predfile", "p.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    return testutil::ReadFile(dir.File("p.txt"));
  };
  EXPECT_EQ(predict("old.txt"), predict("m.txt"));
}

}  // namespace
