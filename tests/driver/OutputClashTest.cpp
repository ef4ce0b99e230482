// An output that names an input, or another output, is a usage error found
// before anything is read: the run stops with status 2, naming both, and
// every file stays as it was. Names are compared as files: by inode where
// they exist (another spelling, a hard link), by the resolved name where
// they do not yet.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/TestUtil.h"

namespace {

const char kTraining[] = "+a x:1\n?b y:1\n+b y:1\n#edge 0 1\n#edge 1 2\n";

TEST(OutputClashTest, OutputsThatNameAnInputOrEachOtherAreRefused) {
  testutil::TempDir model_dir;
  ASSERT_EQ(testutil::RunTraining(model_dir, kTraining, {"-niter", "1", "-modelfile", "m.txt"}).status, 0);
  const std::string model = testutil::ReadFile(model_dir.File("m.txt"));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // "pipe" is a named pipe nobody writes: a run that read it would wait
  // until the timeout ends it.
  const std::string same = ": they are the same file\n";
  const std::string both = " are the same file: one output would overwrite the other\n";
  const std::vector<Case> cases = {
      {{"-est", "-trainfile", "t.txt", "-modelfile", "t.txt"},
       "lanthix: -modelfile t.txt would overwrite -trainfile t.txt" + same},
      {{"-est", "-trainfile", "t.txt", "-modelfile", "sub/../t.txt"},
       "lanthix: -modelfile sub/../t.txt would overwrite -trainfile t.txt" + same},
      {{"-est", "-trainfile", "t.txt", "-scorefile", "hard.txt"},
       "lanthix: -scorefile hard.txt would overwrite -trainfile t.txt" + same},
      {{"-est", "-trainfile", "dict.txt"}, "lanthix: the label dictionary dict.txt would overwrite -trainfile dict.txt" + same},
      {{"-est", "-trainfile", "pipe", "-modelfile", "new.txt", "-scorefile", "./sub/../new.txt"},
       "lanthix: -modelfile new.txt and -scorefile ./sub/../new.txt" + both},
      {{"-est", "-trainfile", "pipe", "-modelfile", "dict.txt"},
       "lanthix: -modelfile dict.txt and the label dictionary dict.txt" + both},
      {{"-est", "-trainfile", "pipe", "-scorefile", "probability_lp.txt"},
       "lanthix: -scorefile probability_lp.txt and the training scores probability_lp.txt" + both},
      {{"-pred", "-modelfile", "m.txt", "-testfile", "t.txt", "-predfile", "m.txt"},
       "lanthix: -predfile m.txt would overwrite -modelfile m.txt" + same},
      {{"-pred", "-modelfile", "pipe", "-testfile", "t.txt", "-predfile", "./t.txt"},
       "lanthix: -predfile ./t.txt would overwrite -testfile t.txt" + same},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    testutil::TempDir dir;
    testutil::WriteFile(dir.File("t.txt"), kTraining);
    testutil::WriteFile(dir.File("dict.txt"), kTraining);
    testutil::WriteFile(dir.File("m.txt"), model);
    ASSERT_EQ(link(dir.File("t.txt").c_str(), dir.File("hard.txt").c_str()), 0);
    ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
    const std::vector<std::string> files = testutil::ListDir(dir.path());
    const testutil::RunResult run = testutil::RunProgram(dir.path(), c.args, "timeout 20");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(testutil::ListDir(dir.path()), files);
    EXPECT_EQ(testutil::ReadFile(dir.File("t.txt")), kTraining);
    EXPECT_EQ(testutil::ReadFile(dir.File("dict.txt")), kTraining);
    EXPECT_EQ(testutil::ReadFile(dir.File("m.txt")), model);
  }
}

}  // namespace
