/*
 * Checks how command lines become a Config: which ones are accepted, what settings they leave
 * behind and what warnings follow. Most tests are tables whose rows are each parsed into a newly
 * built Config, so that no row starts from another's values, and the settings are compared only
 * where the row is accepted. Warnings are a second step: the tests that check them call
 * WarnAboutValues on the parsed Config and capture its text in a memory stream. -est and -pred are
 * held to different rules, since -est skips arguments it does not know while -pred refuses them.
 */
#include "driver/Config.h"
#include "tests/driver/ParseArgs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/TestUtil.h"

namespace {

// One row of ParsesCommandLines. The fields after accepted are compared only when it is true, so
// in refused rows they just fill the initializer.
struct ParseCase {
  std::vector<std::string> args;  // without the program name
  bool accepted;
  int niter;
  int method;
  double gradientstep;
  bool hasvalue;
  std::string trainfile;
};

// The arguments as a trace shows them, each in brackets.
std::string Joined(const std::vector<std::string>& args) {
  std::string joined;
  for (const std::string& arg : args) joined += "[" + arg + "]";
  return joined;
}

bool Parse(const std::vector<std::string>& args, Config* config) { return testutil::ParseArgs(args, config); }

// The task must come first: -est alone passes, while an empty command line and -niter before -est
// do not. The last of several settings wins, so -niter 10 -niter 20 gives 20 and -novalue
// -hasvalue gives true. -method is lenient: lbfgs and even l give 0, while LBFGS and an empty
// value leave 1.
TEST(ConfigTest, ParsesCommandLines) {
  const std::vector<ParseCase> cases = {
      {{"-est"}, true, 50, 1, 0.1, true, "train.txt"},
      {{}, false, 50, 1, 0.1, true, "train.txt"},
      {{"-niter", "5", "-est"}, false, 50, 1, 0.1, true, "train.txt"},
      // A number is read whole, or refused.
      {{"-est", "-niter", "abc"}, false, 50, 1, 0.1, true, "train.txt"},
      {{"-est", "-niter", "12x"}, false, 50, 1, 0.1, true, "train.txt"},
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
    SCOPED_TRACE(Joined(c.args));
    Config config;
    // An ASSERT leaves the whole test, so a wrong verdict on one row also keeps the later rows
    // from running; the EXPECTs below let them go on.
    ASSERT_EQ(Parse(c.args, &config), c.accepted);
    if (!c.accepted) continue;
    EXPECT_EQ(config.niter, c.niter);
    // The cast lets the table hold plain numbers, which pins the values of the enumerators as
    // well: 1 by default, 0 for lbfgs.
    EXPECT_EQ(static_cast<int>(config.method), c.method);
    EXPECT_DOUBLE_EQ(config.gradientstep, c.gradientstep);
    EXPECT_EQ(config.hasvalue, c.hasvalue);
    EXPECT_EQ(config.trainfile, c.trainfile);
    // Holds for the row with -dictfile my.txt too: the command line is accepted, but the name
    // stays as it was.
    EXPECT_EQ(config.dictfile, "dict.txt");
  }
}

// Nothing is parsed here, so these are the values that construction alone gives. Some of them can
// be set under one task only, such as testfile, which -pred reads and -est skips.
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
  // Each pair is a command line and the exact text of its warnings, empty where none is due. The
  // last row expects two, in this order.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-est", "-niter", "3", "-gradientstep", "0.5"}, ""},
      {{"-est", "-gradientstep", "nan"}, "warning: -gradientstep nan is not a finite number\n"},
      {{"-est", "-gradientstep", "inf"}, "warning: -gradientstep inf is not a finite number\n"},
      {{"-est", "-gradientstep", "0"}, "warning: -gradientstep 0 is not a positive number\n"},
      {{"-est", "-nbpiter", "0", "-niter", "-2"},
       "warning: -nbpiter 0 runs no propagation\nwarning: -niter -2 still runs one iteration\n"},
  };
  for (const auto& c : cases) {
    Config config;
    // Parsing must accept every row: nan, inf, 0 and -2 are numbers to it. -l2 is stricter and
    // refuses nan and negative values outright.
    ASSERT_TRUE(Parse(c.first, &config));
    char* text = nullptr;
    size_t size = 0;
    // The stream allocates the buffer itself and sets text and size for certain only on a flush or
    // close. So fclose has to come before they are read, and the buffer is then the caller's to
    // free.
    FILE* err = open_memstream(&text, &size);
    config.WarnAboutValues(err);
    std::fclose(err);
    EXPECT_EQ(std::string(text, size), c.second) << c.first.back();
    std::free(text);
  }
}

}  // namespace

namespace {

// The same option can fare differently under the two tasks: -testfile is skipped under -est and
// read under -pred, while -niter is read under -est and refused under -pred. The _given fields
// record that an option was present, which its value alone cannot show.
TEST(ConfigTest, NewOptionsOfTrainingAndPrediction) {
  Config est;
  ASSERT_TRUE(Parse({"-est", "-modelfile", "m.txt", "-scorefile", "s.tsv", "-positive", "a b"}, &est));
  EXPECT_TRUE(est.modelfile_given);
  EXPECT_EQ(est.modelfile, "m.txt");
  EXPECT_EQ(est.scorefile, "s.tsv");
  EXPECT_EQ(est.positive, "a b");
  Config plain;
  ASSERT_TRUE(Parse({"-est", "-testfile", "x"}, &plain));
  // modelfile has a default name, so only this flag tells that no -modelfile was given.
  EXPECT_FALSE(plain.modelfile_given);
  EXPECT_EQ(plain.scorefile, "");
  EXPECT_EQ(plain.testfile, "test.txt");  // not an option of -est: skipped
  // With nothing after it, each of these lacks its value, which refuses the command line even
  // under -est.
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
  // -novalue sets hasvalue_given too: the flag says that a choice was made, and hasvalue says
  // which.
  EXPECT_TRUE(pred.nbpiter_given && pred.hasvalue_given);
  EXPECT_FALSE(pred.hasvalue);
  EXPECT_EQ(pred.positive, "x");
  Config defaults;
  ASSERT_TRUE(Parse({"-pred", "-modelfile", "m"}, &defaults));
  EXPECT_FALSE(defaults.nbpiter_given || defaults.hasvalue_given);
  EXPECT_EQ(defaults.testfile, "test.txt");
  EXPECT_EQ(defaults.predfile, "pred.txt");
  // -pred needs -modelfile, so the first two fail for want of it; the others have a missing value,
  // an option of -est or a stray argument. The vector type is spelled out because a range-for
  // cannot deduce it from nested braces.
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
  // As in ParseCase, the fields after accepted count only for accepted rows.
  struct Case {
    std::vector<std::string> args;
    bool accepted;
    Method method;
    double l2;
    StopTest stop;
    ScoreBy score;
  };
  const Method g = Method::kGradient;
  // -method stays lenient beside the new options: adamw is no known method and gives the gradient
  // one, while an unknown -stop or -score refuses the command line.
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
      {{"-est", "-nthreads", "-1"}, false, g, 0.0, StopTest::kEvery, ScoreBy::kMaxProduct},
      {{"-est", "-nthreads", "two"}, false, g, 0.0, StopTest::kEvery, ScoreBy::kMaxProduct},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    Config config;
    ASSERT_EQ(Parse(c.args, &config), c.accepted);
    if (!c.accepted) continue;
    // Reading the settings through GetTrainOptions rather than from the fields also tests that
    // Config hands them on to training.
    const TrainOptions options = config.GetTrainOptions();
    EXPECT_EQ(options.method, c.method);
    // Exact comparison is sound here, since 0 and 0.25 have exact binary forms.
    EXPECT_EQ(options.l2, c.l2);
    EXPECT_EQ(options.stop, c.stop);
    EXPECT_EQ(options.score, c.score);
  }
}

}  // namespace

namespace {

// Under -est an unknown argument is skipped one token at a time and named
// in a warning; the options around it keep their meaning.
TEST(ConfigTest, SkippedArgumentsAreNamedInWarnings) {
  // skipped holds the arguments as typed and in order, an empty one included. The warnings call
  // those that begin with a dash options and the others arguments.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> skipped;
    std::string warnings;
  };
  const std::vector<Case> cases = {
      {{"-est", "-niter", "3"}, {}, ""},
      {{"-est", "-niters", "5", "-niter", "3"},
       {"-niters", "5"},
       "warning: unknown option -niters skipped\nwarning: unknown argument 5 skipped\n"},
      // A flag's stray value, a value-taking option of -pred, and help past
      // the first argument.
      {{"-est", "-hasvalue", "1", "-testfile", "t.txt", "-help"},
       {"1", "-testfile", "t.txt", "-help"},
       "warning: unknown argument 1 skipped\nwarning: unknown option -testfile skipped\n"
       "warning: unknown argument t.txt skipped\nwarning: unknown option -help skipped\n"},
      {{"-est", "", "-gradientstep", "0"}, {""},
       "warning: unknown argument  skipped\nwarning: -gradientstep 0 is not a positive number\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    Config config;
    ASSERT_TRUE(Parse(c.args, &config));
    EXPECT_EQ(config.task, "-est");
    EXPECT_EQ(config.skipped, c.skipped);
    // True for the second row only; the size test must come first, as the first row has just three
    // arguments. It shows that skipping -niters and then 5 does not swallow the -niter 3 that
    // follows.
    if (c.args.size() > 3 && c.args[3] == "-niter") {
      EXPECT_EQ(config.niter, 3);
    }
    char* text = nullptr;
    size_t size = 0;
    FILE* err = open_memstream(&text, &size);
    // Skipped arguments are reported before doubtful values, as the last row expects.
    config.WarnAboutValues(err);
    std::fclose(err);
    EXPECT_EQ(std::string(text, size), c.warnings);
    std::free(text);
  }
}

// The defaults the help text shows are the ones parsing starts from: giving
// an option its shown default changes nothing.
TEST(ConfigTest, HelpShowsTheDefaults) {
  const std::string help = testutil::ReadFile(LANTHIX_SOURCE_DIR "/tests/driver/golden/help.txt");
  const size_t est = help.find("Options of -est");
  const size_t pred = help.find("Options of -pred");
  ASSERT_TRUE(est != std::string::npos && pred != std::string::npos);
  // Reads only the part between the two headings, because every option found is parsed under -est
  // below. If -pred came first, the unsigned difference would wrap and the text would run on to
  // its end.
  std::istringstream lines(help.substr(est, pred - est));
  const Config defaults;
  // Guards against a loop that matches nothing: if the layout of the help text changed, the
  // comparisons would be passed over, and only this count would fail.
  int checked = 0;
  std::string previous;
  // The step previous = line also runs after a continue, so an option line without a default is
  // still there to be joined with the line below it.
  for (std::string line; std::getline(lines, line); previous = line) {
    // A long option and value stand on a line of their own, the rest below.
    if (line.rfind(std::string(25, ' '), 0) == 0) line = previous + std::string(2, ' ') + line.substr(25);
    const size_t open = line.find("(default: ");
    if (line.rfind("  -", 0) != 0 || open == std::string::npos) continue;
    // The marker is 10 characters long and the closing parenthesis must end the line, hence 11.
    // With "(default: 50)" at 40 the line has 53 characters, and 2 are taken from 50 on: "50".
    const std::string shown = line.substr(open + 10, line.size() - open - 11);
    if (shown.find(' ') != std::string::npos) continue;  // described, not a value
    // The left column holds the option and, unless it is a flag, its value.
    std::istringstream left(line.substr(2, line.find("  ", 2) - 2));
    std::string name, value;
    left >> name >> value;
    const bool flag = value.empty();
    SCOPED_TRACE(line);
    Config config;
    // For a flag, the shown default is itself an argument and is passed alone after -est.
    ASSERT_TRUE(Parse(flag ? std::vector<std::string>{"-est", shown} : std::vector<std::string>{"-est", name, shown},
                      &config));
    // An argument that -est does not know would be skipped and change nothing, and the comparisons
    // below would then pass for the wrong reason.
    EXPECT_TRUE(config.skipped.empty());
    // All these fields are compared for each option, not just its own, since one such as -preset
    // sets several.
    EXPECT_EQ(config.trainfile, defaults.trainfile);
    EXPECT_EQ(config.niter, defaults.niter);
    EXPECT_EQ(config.nbpiter, defaults.nbpiter);
    EXPECT_EQ(config.bp_tolerance, defaults.bp_tolerance);
    EXPECT_EQ(config.method, defaults.method);
    EXPECT_EQ(config.gradientstep, defaults.gradientstep);
    EXPECT_EQ(config.lbfgs_memory, defaults.lbfgs_memory);
    EXPECT_EQ(config.hasvalue, defaults.hasvalue);
    EXPECT_EQ(config.l2, defaults.l2);
    EXPECT_EQ(config.stop, defaults.stop);
    EXPECT_EQ(config.score, defaults.score);
    EXPECT_EQ(config.nthreads, defaults.nthreads);
    EXPECT_EQ(config.max_line, defaults.max_line);
    EXPECT_EQ(config.mpitimeout, defaults.mpitimeout);
    EXPECT_EQ(config.shares, defaults.shares);
    EXPECT_EQ(config.partition, defaults.partition);
    EXPECT_EQ(config.checkpoint_every, defaults.checkpoint_every);
    ++checked;
  }
  // -trainfile, -niter, -nbpiter, -bptol, -method, -gradientstep, -lbfgsmemory, -l2, -stop, -score,
  // -preset, -seed, -nthreads, -hasvalue, -novalue, -checkpointevery, -maxline, -mpitimeout, -shares
  EXPECT_EQ(checked, 19);
}

// A preset sets the options of training at once; options after it win,
// options before it lose.
TEST(ConfigTest, PresetsAndTheirOverrides) {
  Config accurate, overridden, before, defaults;
  ASSERT_TRUE(Parse({"-est", "-preset", "accurate"}, &accurate));
  EXPECT_EQ(accurate.method, Method::kAdam);
  EXPECT_EQ(accurate.score, ScoreBy::kMarginal);
  // Only bounds are checked, so the preset's numbers may change as long as l2 stays positive and
  // nbpiter above its default of 10.
  EXPECT_GT(accurate.l2, 0.0);
  EXPECT_GT(accurate.nbpiter, 10);
  ASSERT_TRUE(Parse({"-est", "-preset", "accurate", "-nbpiter", "7", "-method", "lbfgs"}, &overridden));
  EXPECT_EQ(overridden.nbpiter, 7);
  EXPECT_EQ(overridden.method, Method::kLbfgs);
  // Overriding two options leaves the rest of the preset in force.
  EXPECT_EQ(overridden.l2, accurate.l2);
  ASSERT_TRUE(Parse({"-est", "-nbpiter", "7", "-preset", "accurate"}, &before));
  EXPECT_EQ(before.nbpiter, accurate.nbpiter);
  // -preset default is not without effect: it puts the 3 given before it back to 0.
  ASSERT_TRUE(Parse({"-est", "-l2", "3", "-preset", "default"}, &defaults));
  EXPECT_EQ(defaults.l2, 0.0);
  Config bad;
  EXPECT_FALSE(Parse({"-est", "-preset", "fast"}, &bad));
}

}  // namespace
