#include "driver/Config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

struct ParseCase {
  std::vector<std::string> args;  // without the program name
  bool accepted;
  int niter;
  int method;
  double gradientstep;
  bool hasvalue;
  std::string trainfile;
};

bool Parse(const std::vector<std::string>& args, Config* config) {
  std::vector<std::string> storage = {"lanthix"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return config->LoadConfig(static_cast<int>(storage.size()), argv.data());
}

TEST(ConfigTest, ParsesCommandLines) {
  const std::vector<ParseCase> cases = {
      {{"-est"}, true, 50, 1, 0.1, true, "train.txt"},
      {{}, false, 50, 1, 0.1, true, "train.txt"},
      {{"-niter", "5", "-est"}, false, 50, 1, 0.1, true, "train.txt"},
      {{"-est", "-niter", "abc"}, true, 0, 1, 0.1, true, "train.txt"},
      {{"-est", "-niter", "12x"}, true, 12, 1, 0.1, true, "train.txt"},
      {{"-est", "-dictfile", "my.txt"}, true, 50, 1, 0.1, true, "train.txt"},
      {{"-est", "-hasvalue", "1"}, true, 50, 1, 0.1, true, "train.txt"},
      {{"-est", "-novalue"}, true, 50, 1, 0.1, false, "train.txt"},
      {{"-est", "-novalue", "-hasvalue"}, true, 50, 1, 0.1, true, "train.txt"},
      {{"-est", "-method", "LBFGS"}, true, 50, 1, 0.1, true, "train.txt"},
      {{"-est", "-method", "lbfgs"}, true, 50, 0, 0.1, true, "train.txt"},
      {{"-est", "-method", "l"}, true, 50, 0, 0.1, true, "train.txt"},
      {{"-est", "-method", ""}, true, 50, 1, 0.1, true, "train.txt"},
      {{"-est", "-niter", "10", "-niter", "20"}, true, 20, 1, 0.1, true, "train.txt"},
      {{"-est", "-gradientstep", "0.5e-1", "-trainfile", "a b.txt"}, true, 50, 1, 0.05, true, "a b.txt"},
      // A value-taking option without its value is a bad command line.
      {{"-est", "-niter"}, false, 50, 1, 0.1, true, "train.txt"},
      {{"-est", "-trainfile"}, false, 50, 1, 0.1, true, "train.txt"},
      {{"-est", "-gradientstep"}, false, 50, 1, 0.1, true, "train.txt"},
      {{"-est", "-nbpiter"}, false, 50, 1, 0.1, true, "train.txt"},
      {{"-est", "-method"}, false, 50, 1, 0.1, true, "train.txt"},
  };
  for (const ParseCase& c : cases) {
    std::string joined;
    for (const std::string& arg : c.args) joined += "[" + arg + "]";
    SCOPED_TRACE(joined);
    Config config;
    ASSERT_EQ(Parse(c.args, &config), c.accepted);
    if (!c.accepted) continue;
    EXPECT_EQ(config.niter, c.niter);
    EXPECT_EQ(static_cast<int>(config.method), c.method);
    EXPECT_DOUBLE_EQ(config.gradientstep, c.gradientstep);
    EXPECT_EQ(config.hasvalue, c.hasvalue);
    EXPECT_EQ(config.trainfile, c.trainfile);
    EXPECT_EQ(config.dictfile, "dict.txt");
  }
}

TEST(ConfigTest, DefaultsOfSettingsWithoutOptions) {
  Config config;
  EXPECT_EQ(config.proc_id, 0);
  EXPECT_EQ(config.num_procs, 1);
  EXPECT_EQ(config.task, "-est");
  EXPECT_EQ(config.testfile, "test.txt");
  EXPECT_EQ(config.predfile, "pred.txt");
  EXPECT_EQ(config.modelfile, "model-final.txt");
  EXPECT_DOUBLE_EQ(config.tolerance, 0.001);
  EXPECT_EQ(config.nbpiter, 10);
}

// Values that parse but cannot train are kept as given, with a warning each.
TEST(ConfigTest, WarnsAboutValuesThatCannotTrain) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-est", "-niter", "3", "-gradientstep", "0.5"}, ""},
      {{"-est", "-gradientstep", "nan"}, "warning: -gradientstep nan is not a positive number\n"},
      {{"-est", "-gradientstep", "inf"}, "warning: -gradientstep inf is not a positive number\n"},
      {{"-est", "-gradientstep", "0"}, "warning: -gradientstep 0 is not a positive number\n"},
      {{"-est", "-nbpiter", "0", "-niter", "-2"},
       "warning: -nbpiter 0 runs no propagation\nwarning: -niter -2 still runs one iteration\n"},
  };
  for (const auto& c : cases) {
    Config config;
    ASSERT_TRUE(Parse(c.first, &config));
    char* text = nullptr;
    size_t size = 0;
    FILE* err = open_memstream(&text, &size);
    config.WarnAboutValues(err);
    std::fclose(err);
    EXPECT_EQ(std::string(text, size), c.second) << c.first.back();
    std::free(text);
  }
}

}  // namespace

namespace {

TEST(ConfigTest, NewOptionsOfTrainingAndPrediction) {
  Config est;
  ASSERT_TRUE(Parse({"-est", "-modelfile", "m.txt", "-scorefile", "s.tsv", "-positive", "a b"}, &est));
  EXPECT_TRUE(est.modelfile_given);
  EXPECT_EQ(est.modelfile, "m.txt");
  EXPECT_EQ(est.scorefile, "s.tsv");
  EXPECT_EQ(est.positive, "a b");
  Config plain;
  ASSERT_TRUE(Parse({"-est", "-testfile", "x"}, &plain));
  EXPECT_FALSE(plain.modelfile_given);
  EXPECT_EQ(plain.scorefile, "");
  EXPECT_EQ(plain.testfile, "test.txt");  // not an option of -est: skipped
  for (const char* option : {"-modelfile", "-scorefile", "-positive"}) {
    Config config;
    EXPECT_FALSE(Parse({"-est", option}, &config)) << option;
  }

  Config pred;
  ASSERT_TRUE(Parse({"-pred", "-testfile", "t", "-modelfile", "m", "-predfile", "p", "-nbpiter", "4", "-novalue",
                     "-positive", "x"},
                    &pred));
  EXPECT_EQ(pred.task, "-pred");
  EXPECT_EQ(pred.testfile, "t");
  EXPECT_EQ(pred.modelfile, "m");
  EXPECT_EQ(pred.predfile, "p");
  EXPECT_EQ(pred.nbpiter, 4);
  EXPECT_TRUE(pred.nbpiter_given && pred.hasvalue_given);
  EXPECT_FALSE(pred.hasvalue);
  EXPECT_EQ(pred.positive, "x");
  Config defaults;
  ASSERT_TRUE(Parse({"-pred", "-modelfile", "m"}, &defaults));
  EXPECT_FALSE(defaults.nbpiter_given || defaults.hasvalue_given);
  EXPECT_EQ(defaults.testfile, "test.txt");
  EXPECT_EQ(defaults.predfile, "pred.txt");
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"-pred"}, {"-pred", "-testfile", "t"}, {"-pred", "-modelfile"}, {"-pred", "-modelfile", "m", "-niter", "3"},
           {"-pred", "-modelfile", "m", "extra"}, {"-pred", "-modelfile", "m", "-nbpiter"}}) {
    Config config;
    EXPECT_FALSE(Parse(bad, &config)) << bad.back();
  }
}

// The choices of how to train and score are new, and strict: an unknown or
// malformed value is a bad command line. "adam" was the gradient method.
TEST(ConfigTest, TrainingChoices) {
  struct Case {
    std::vector<std::string> args;
    bool accepted;
    Method method;
    double l2;
    StopTest stop;
    ScoreBy score;
  };
  const Method g = Method::kGradient;
  const std::vector<Case> cases = {
      {{"-est"}, true, g, 0.0, StopTest::kEvery, ScoreBy::kMaxProduct},
      {{"-est", "-method", "adam"}, true, Method::kAdam, 0.0, StopTest::kEvery, ScoreBy::kMaxProduct},
      {{"-est", "-method", "adamw"}, true, g, 0.0, StopTest::kEvery, ScoreBy::kMaxProduct},
      {{"-est", "-l2", "0.25", "-stop", "accepted", "-score", "marginal"}, true, g, 0.25, StopTest::kAccepted,
       ScoreBy::kMarginal},
      {{"-est", "-stop", "every", "-score", "maxproduct"}, true, g, 0.0, StopTest::kEvery, ScoreBy::kMaxProduct},
      {{"-est", "-l2", "-1"}, false, g, 0.0, StopTest::kEvery, ScoreBy::kMaxProduct},
      {{"-est", "-l2", "1x"}, false, g, 0.0, StopTest::kEvery, ScoreBy::kMaxProduct},
      {{"-est", "-l2", "nan"}, false, g, 0.0, StopTest::kEvery, ScoreBy::kMaxProduct},
      {{"-est", "-stop", "trial"}, false, g, 0.0, StopTest::kEvery, ScoreBy::kMaxProduct},
      {{"-est", "-score", "max"}, false, g, 0.0, StopTest::kEvery, ScoreBy::kMaxProduct},
      {{"-est", "-score"}, false, g, 0.0, StopTest::kEvery, ScoreBy::kMaxProduct},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& arg : c.args) joined += "[" + arg + "]";
    SCOPED_TRACE(joined);
    Config config;
    ASSERT_EQ(Parse(c.args, &config), c.accepted);
    if (!c.accepted) continue;
    const TrainOptions options = config.GetTrainOptions();
    EXPECT_EQ(options.method, c.method);
    EXPECT_EQ(options.l2, c.l2);
    EXPECT_EQ(options.stop, c.stop);
    EXPECT_EQ(options.score, c.score);
  }
}

}  // namespace
