// Cross-validation over the known nodes (-cv K): its trainings print
// nothing on stdout, its choice is the training it then runs, it reads the
// truth of the known nodes only, it does not depend on the thread count,
// and the model file keeps what it chose.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "model/ModelArchive.h"
#include "tests/TestUtil.h"

namespace {

// Two communities of twenty, pos and neg, each a ring with chords, joined
// by one edge; ten nodes of each are known (the fewest the choice takes),
// and a weak attribute leans toward pos. flip_hidden and flip_known turn
// the stored label of one hidden and one known node.
std::string Communities(bool flip_hidden = false, bool flip_known = false) {
  std::string text;
  for (int i = 0; i < 40; ++i) {
    const bool known = i % 20 < 10;
    bool pos = i < 20;
    if ((flip_hidden && i == 15) || (flip_known && i == 2)) pos = !pos;
    text += std::string(known ? "+" : "?") + (pos ? "pos" : "neg") + " bias:1" +
            ((i < 20 ? i % 3 != 0 : i % 4 == 0) ? " x:1" : "") + "\n";
  }
  for (int base : {0, 20}) {
    for (int k = 0; k < 20; ++k) {
      text += "#edge " + std::to_string(base + k) + " " + std::to_string(base + (k + 1) % 20) + "\n";
      if (k % 3 == 0) text += "#edge " + std::to_string(base + k) + " " + std::to_string(base + (k + 7) % 20) + "\n";
    }
  }
  return text + "#edge 12 32\n";
}

// The cross-validation's lines of stderr: the table and the choice.
std::string ChoiceLines(const std::string& err) {
  const size_t end = err.find("\n", err.find("cross-validation chose: "));
  return end == std::string::npos ? std::string() : err.substr(0, end + 1);
}

// The options of the choice line.
std::vector<std::string> ChosenOptions(const std::string& err) {
  const std::string head = "cross-validation chose: ";
  const size_t start = err.find(head);
  if (start == std::string::npos) return {};
  std::istringstream line(err.substr(start + head.size(), err.find('\n', start) - start - head.size()));
  std::vector<std::string> options;
  for (std::string word; line >> word;) options.push_back(word);
  return options;
}

const std::vector<std::string> kCv = {"-cv", "3", "-niter", "30", "-l2", "0.5"};

TEST(CrossValidationTest, StdoutIsThatOfTheChosenTraining) {
  testutil::TempDir cv_dir, plain_dir;
  std::vector<std::string> options = kCv;
  options.insert(options.end(), {"-modelfile", "m.txt"});
  const testutil::RunResult cv = testutil::RunTraining(cv_dir, Communities(), options);
  ASSERT_EQ(cv.status, 0) << cv.err;
  // The grid keeps the strengths -l2 pins and varies the centre.
  EXPECT_NE(cv.err.find("held-out AUROC of label \"pos\""), std::string::npos) << cv.err;
  EXPECT_NE(cv.err.find("-l2node 0.5 -l2edge 0.5 -edgeprior homophily:2 "), std::string::npos) << cv.err;
  const std::vector<std::string> chosen = ChosenOptions(cv.err);
  ASSERT_EQ(chosen.size(), 8u) << cv.err;

  std::vector<std::string> plain_options = chosen;
  plain_options.insert(plain_options.end(), {"-modelfile", "m.txt"});
  const testutil::RunResult plain = testutil::RunTraining(plain_dir, Communities(), plain_options);
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(cv.out, plain.out);
  EXPECT_EQ(cv.err.substr(ChoiceLines(cv.err).size()), plain.err);
  EXPECT_EQ(testutil::ReadFile(cv_dir.File("probability_lp.txt")), testutil::ReadFile(plain_dir.File("probability_lp.txt")));

  ModelArchive stored, again;
  ASSERT_TRUE(stored.Load(cv_dir.File("m.txt")));
  ASSERT_TRUE(again.Load(plain_dir.File("m.txt")));
  EXPECT_EQ(stored.weights, again.weights);
  ASSERT_TRUE(stored.has_setting);
  EXPECT_FALSE(again.has_setting);
  // The stored setting is the chosen one: -l2node A -l2edge B -edgeprior homophily:M -niter N.
  std::ostringstream told;
  told << "-l2node " << stored.setting_l2node << " -l2edge " << stored.setting_l2edge << " -edgeprior homophily:"
       << stored.setting_homophily << " -niter " << stored.setting_niter;
  std::string expected;
  for (const std::string& word : chosen) expected += (expected.empty() ? "" : " ") + word;
  EXPECT_EQ(told.str(), expected);
}

TEST(CrossValidationTest, TheChoiceReadsKnownTruthOnlyAndNotTheThreadCount) {
  const auto choice = [](const std::string& content, const std::string& threads) {
    testutil::TempDir dir;
    std::vector<std::string> options = kCv;
    options.insert(options.end(), {"-nthreads", threads});
    const testutil::RunResult run = testutil::RunTraining(dir, content, options);
    EXPECT_EQ(run.status, 0) << run.err;
    return ChoiceLines(run.err);
  };
  const std::string one = choice(Communities(), "1");
  ASSERT_FALSE(one.empty());
  EXPECT_EQ(choice(Communities(), "4"), one);
  // The file's hidden nodes are never scored for the choice ...
  EXPECT_EQ(choice(Communities(true, false), "1"), one);
  // ... while the known nodes' labels are what it scores.
  EXPECT_NE(choice(Communities(false, true), "1"), one);
}

// The known nodes of Communities() with all but `keep` of each class's
// first ten made hidden.
std::string FewKnown(int keep) {
  std::string text = Communities();
  int seen_pos = 0, seen_neg = 0;
  for (size_t at = 0; (at = text.find('+', at)) != std::string::npos; ++at) {
    int& seen = text.compare(at, 4, "+pos") == 0 ? seen_pos : seen_neg;
    if (seen++ >= keep) text[at] = '?';
  }
  return text;
}

// With fewer than ten known nodes of a class the folds are scored
// together; with fewer than two the run is the training as given.
TEST(CrossValidationTest, FewKnownNodesAreScoredTogetherOrNotAtAll) {
  {
    testutil::TempDir dir;
    const testutil::RunResult cv = testutil::RunTraining(dir, FewKnown(4), kCv);
    ASSERT_EQ(cv.status, 0) << cv.err;
    EXPECT_EQ(cv.err.rfind("cross-validation: 3 folds of the 8 known nodes (seed 1), held-out AUROC of label \"pos\", "
                           "the folds scored together (fewer than 10 known nodes of a class)\n", 0), 0u) << cv.err;
    // Scored together, every setting takes every fold.
    EXPECT_EQ(cv.err.find("(first fold only)"), std::string::npos) << cv.err;
    EXPECT_FALSE(ChosenOptions(cv.err).empty()) << cv.err;
  }
  testutil::TempDir cv_dir, plain_dir;
  const testutil::RunResult cv = testutil::RunTraining(cv_dir, FewKnown(1), kCv);
  ASSERT_EQ(cv.status, 0) << cv.err;
  EXPECT_EQ(cv.err.rfind("cross-validation: too few known nodes to choose by (1 of the rarest class, 2 needed); "
                         "training with the options as given\n", 0), 0u) << cv.err;
  const testutil::RunResult plain = testutil::RunTraining(plain_dir, FewKnown(1), {"-niter", "30", "-l2", "0.5"});
  EXPECT_EQ(cv.out, plain.out);
}

// Scored alone, the folds come in two rounds: the first setting and the
// best of the others on the first fold go on; the rest are shown but never
// trained further nor chosen.
TEST(CrossValidationTest, OnlyTheFirstFoldsBestGoOn) {
  testutil::TempDir dir;
  const testutil::RunResult cv = testutil::RunTraining(dir, Communities(), {"-cv", "3", "-niter", "30"});
  ASSERT_EQ(cv.status, 0) << cv.err;
  EXPECT_NE(cv.err.find("; the first setting and the best other on the first fold go on to the others\n"),
            std::string::npos) << cv.err;
  std::istringstream lines(ChoiceLines(cv.err));
  int settings = 0, dropped = 0;
  std::string chosen_line;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  -l2node ", 0) != 0) continue;
    const bool first_fold_only = line.find("(first fold only)") != std::string::npos;
    EXPECT_FALSE(settings == 0 && first_fold_only) << cv.err;
    ++settings;
    if (first_fold_only) ++dropped;
  }
  EXPECT_EQ(settings, 5) << cv.err;
  EXPECT_EQ(dropped, 3) << cv.err;
  const std::vector<std::string> chosen = ChosenOptions(cv.err);
  ASSERT_EQ(chosen.size(), 8u) << cv.err;
  std::string setting;
  for (size_t i = 0; i + 2 < chosen.size(); ++i) setting += (i ? " " : "") + chosen[i];
  const size_t row = cv.err.find("  " + setting + " ");
  ASSERT_NE(row, std::string::npos) << cv.err;
  EXPECT_EQ(cv.err.substr(row, cv.err.find('\n', row) - row).find("(first fold only)"), std::string::npos) << cv.err;
}

TEST(CrossValidationTest, AnotherSeedDrawsOtherFolds) {
  const auto choice = [](const std::string& seed) {
    testutil::TempDir dir;
    std::vector<std::string> options = kCv;
    options.insert(options.end(), {"-seed", seed});
    const testutil::RunResult run = testutil::RunTraining(dir, Communities(), options);
    EXPECT_EQ(run.status, 0) << run.err;
    return ChoiceLines(run.err);
  };
  const std::string first = choice("1");
  EXPECT_EQ(choice("1"), first);
  EXPECT_NE(choice("2"), first);
}

// -pred scores as the model was trained to unless told otherwise.
TEST(CrossValidationTest, PredictionTakesTheStoredScore) {
  testutil::TempDir dir;
  const testutil::RunResult train =
      testutil::RunTraining(dir, Communities(), {"-preset", "accurate", "-cv", "0", "-niter", "5", "-modelfile", "m.txt"});
  ASSERT_EQ(train.status, 0) << train.err;
  ModelArchive archive;
  ASSERT_TRUE(archive.Load(dir.File("m.txt")));
  EXPECT_EQ(archive.score, ScoreBy::kMarginal);
  EXPECT_EQ(archive.preset, "accurate");
  EXPECT_FALSE(archive.has_setting);
  const auto predict = [&dir](std::vector<std::string> extra) {
    std::vector<std::string> args = {"-pred", "-modelfile", "m.txt", "-testfile", "train.txt", "-predfile", "p.txt"};
    args.insert(args.end(), extra.begin(), extra.end());
    const testutil::RunResult run = testutil::RunProgram(dir.path(), args);
    EXPECT_EQ(run.status, 0) << run.err;
    return testutil::ReadFile(dir.File("p.txt"));
  };
  const std::string stored = predict({});
  EXPECT_EQ(stored, predict({"-score", "marginal"}));
  EXPECT_NE(stored, predict({"-score", "maxproduct"}));
}

}  // namespace
