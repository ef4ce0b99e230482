// A value its option does not take is a bad command line: standard error
// gets one line naming the option, the value and why, then the help text;
// the exit status is 2 and nothing is written.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/Config.h"
#include "tests/driver/ParseArgs.h"
#include "tests/TestUtil.h"

namespace {

const std::string kGolden = LANTHIX_SOURCE_DIR "/tests/driver/golden/";
const std::string kAnyInt = "not an integer from -2147483648 to 2147483647";

TEST(RefusedCommandLineTest, TheReasonNamesTheOptionAndItsValue) {
  const std::string help = testutil::ReadFile(kGolden + "help.txt");
  ASSERT_FALSE(help.empty());
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  };
  const std::vector<Case> cases = {
      // Numbers that wrapped at 32 bits or were read as far as they parsed.
      {{"-est", "-niter", "4294967297"}, "-niter 4294967297: " + kAnyInt},
      {{"-est", "-niter", "2147483648"}, "-niter 2147483648: " + kAnyInt},
      {{"-est", "-nbpiter", "4294967297"}, "-nbpiter 4294967297: " + kAnyInt},
      {{"-est", "-niter", "1e9"}, "-niter 1e9: " + kAnyInt},
      {{"-est", "-niter", "abc"}, "-niter abc: " + kAnyInt},
      {{"-est", "-niter", ""}, "-niter : " + kAnyInt},
      {{"-est", "-gradientstep", "0.1x"}, "-gradientstep 0.1x: not a number"},
      {{"-est", "-gradientstep", "abc"}, "-gradientstep abc: not a number"},
      // The strict options, which used to say nothing.
      {{"-est", "-nthreads", "10000"}, "-nthreads 10000: not an integer from 0 to 4096"},
      {{"-est", "-nthreads", "1.5"}, "-nthreads 1.5: not an integer from 0 to 4096"},
      {{"-est", "-l2", "-1"}, "-l2 -1: not a finite number >= 0"},
      {{"-est", "-l2", "inf"}, "-l2 inf: not a finite number >= 0"},
      {{"-est", "-stop", "foo"}, "-stop foo: not one of every, accepted"},
      {{"-est", "-score", "max"}, "-score max: not one of maxproduct, marginal"},
      {{"-est", "-preset", "fast"}, "-preset fast: not one of default, accurate"},
      // One reason: the first fault.
      {{"-est", "-niter", "5", "-l2", "-1", "-stop", "foo", "-niter"}, "-l2 -1: not a finite number >= 0"},
      {{"-est", "-niters", "5", "-niter"}, "-niter: needs a value"},
      {{"-pred", "-modelfile", "m.txt", "-nbpiter", "1e3"}, "-nbpiter 1e3: " + kAnyInt},
      {{"-pred", "-modelfile", "m.txt", "-nthreads", "5000"}, "-nthreads 5000: not an integer from 0 to 4096"},
      {{"-pred", "-x"}, "-pred: unknown option -x"},
      {{"-pred", "-modelfile", "m.txt", "extra"}, "-pred: unknown argument extra"},
      {{"-pred", "-testfile", "t.txt"}, "-pred needs -modelfile FILE"},
      {{"foo"}, "unknown task foo"},
  };
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("train.txt"), "+a\n?b\n");
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& arg : c.args) joined += "[" + arg + "]";
    SCOPED_TRACE(joined);
    const testutil::RunResult run = testutil::RunProgram(dir.path(), c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "lanthix: " + c.reason + "\n" + help);
    EXPECT_EQ(testutil::ListDir(dir.path()), std::vector<std::string>{"train.txt"});
  }
}

bool Parse(const std::vector<std::string>& args, Config* config) { return testutil::ParseArgs(args, config); }

std::string Warnings(const Config& config) {
  char* text = nullptr;
  size_t size = 0;
  FILE* err = open_memstream(&text, &size);
  config.WarnAboutValues(err);
  std::fclose(err);
  const std::string warnings(text, size);
  std::free(text);
  return warnings;
}

// The ends of each range are taken, and counts below 1 keep their warning;
// a step that is no finite number is kept too (L-BFGS does not use it),
// with a warning that says so.
TEST(RefusedCommandLineTest, TheEndsOfTheRangesAreTaken) {
  Config config;
  ASSERT_TRUE(Parse({"-est", "-niter", "-2147483648", "-nbpiter", "+0", "-nthreads", "4096"}, &config));
  EXPECT_EQ(config.niter, -2147483647 - 1);
  EXPECT_EQ(config.nbpiter, 0);
  EXPECT_EQ(config.nthreads, 4096);
  EXPECT_EQ(Warnings(config),
            "warning: -nbpiter 0 runs no propagation\nwarning: -niter -2147483648 still runs one iteration\n");
  Config top;
  ASSERT_TRUE(Parse({"-est", "-niter", "2147483647", "-nthreads", "0", "-gradientstep", "1e999", "-l2", "0"}, &top));
  EXPECT_EQ(top.niter, 2147483647);
  EXPECT_EQ(top.nthreads, 0);
  EXPECT_EQ(Warnings(top), "warning: -gradientstep inf is not a finite number\n");
  Config negative;
  ASSERT_TRUE(Parse({"-est", "-gradientstep", "-0.5"}, &negative));
  EXPECT_EQ(Warnings(negative), "warning: -gradientstep -0.5 is not a positive number\n");
}

}  // namespace
