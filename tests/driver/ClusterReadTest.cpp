// Under mpiexec every process reads its own byte ranges of a regular
// training file. The oracle is the same run on the same bytes through a
// named pipe, which process 0 reads alone from start to end: every output
// must be the same byte for byte, and bad input anywhere, in any process's
// ranges, must give the one-pass reader's message and status.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/TestUtil.h"
#include "tests/driver/ClusterTestUtil.h"

namespace {

using testutil::kMpiexec;

struct Outputs {
  testutil::RunResult run;
  std::string dict;
  std::string scores;
  std::string model;
};

// Trains with procs processes on content as train.txt in a fresh folder:
// a regular file, or with pipe a named pipe that a writer fills.
Outputs Train(const std::string& content, int procs, bool pipe, const std::string& options) {
  testutil::TempDir dir;
  std::string feed;
  if (pipe) {
    testutil::WriteFile(dir.File("content.txt"), content);
    EXPECT_EQ(mkfifo(dir.File("train.txt").c_str(), 0600), 0);
    feed = "(timeout 120 cat content.txt > train.txt &) && ";
  } else {
    testutil::WriteFile(dir.File("train.txt"), content);
  }
  // OpenMPI keeps some of its allocations to the end of the process, so
  // under the sanitizers leak checking is off for runs under mpiexec.
  const std::string command = "cd '" + dir.path() + "' && " + feed +
                              "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 "
                              "OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 timeout 120 '" +
                              std::string(kMpiexec) + "' --oversubscribe --bind-to none -n " +
                              std::to_string(procs) + " '" +
                              LANTHIX_BINARY "' -est -trainfile train.txt -modelfile model.txt " + options +
                              " >stdout.txt 2>stderr.txt";
  Outputs outputs;
  const int raw = std::system(command.c_str());
  if (raw != -1 && WIFEXITED(raw)) outputs.run.status = WEXITSTATUS(raw);
  outputs.run.out = testutil::ReadFile(dir.File("stdout.txt"));
  outputs.run.err = testutil::ReadFile(dir.File("stderr.txt"));
  outputs.dict = testutil::ReadFile(dir.File("dict.txt"));
  outputs.scores = testutil::ReadFile(dir.File("probability_lp.txt"));
  outputs.model = testutil::ReadFile(dir.File("model.txt"));
  return outputs;
}

// What the program wrote to stderr, without the report mpiexec appends
// when a process fails (which names the process and the job).
std::string OwnLines(const std::string& err) {
  const size_t report = err.find("\n-----");
  return report == std::string::npos ? err : err.substr(0, report + 1);
}

void ExpectSame(const Outputs& want, const Outputs& got) {
  EXPECT_EQ(got.run.status, want.run.status);
  EXPECT_EQ(got.run.out, want.run.out);
  EXPECT_EQ(OwnLines(got.run.err), OwnLines(want.run.err));
  EXPECT_EQ(got.dict, want.dict);
  EXPECT_EQ(got.scores, want.scores);
  EXPECT_EQ(got.model, want.model);
}

// About 500 KB: with -nthreads 2, two ranges of at least the least range
// length for each of 2 or 3 processes. The samples are long enough that
// most ranges start and end inside one.
std::string LargeFile() { return testutil::ClusterTrainingFile(3000, true); }

// content with extra inserted before sample number sample (counted from 0).
std::string WithBefore(const std::string& content, int sample, const std::string& extra) {
  size_t at = 0;
  for (int s = 0; s < sample; ++s) at = content.find("\n\n", at) + 2;
  return content.substr(0, at) + extra + content.substr(at);
}

class ClusterReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kMpiexec[0] == '\0') GTEST_SKIP() << "built without MPI";
  }
};

TEST_F(ClusterReadTest, EveryProcessReadingItsRangesTrainsAsProcessZeroReadingAlone) {
  const std::string content = LargeFile();
  ASSERT_GT(content.size(), 6u * 64 * 1024);
  // A label first seen late, on hidden nodes only, which is warned about.
  const std::string file = WithBefore(content, 2000, "?late a1:1\n+n\n#edge 0 1 e9\n\n");
  for (int procs : {2, 3}) {
    SCOPED_TRACE(std::to_string(procs) + " processes");
    const Outputs alone = Train(file, procs, true, "-niter 3 -nthreads 2");
    ASSERT_EQ(alone.run.status, 0) << alone.run.err;
    ASSERT_NE(alone.run.err.find("late\" occurs only on hidden nodes"), std::string::npos) << alone.run.err;
    ExpectSame(alone, Train(file, procs, false, "-niter 3 -nthreads 2"));
  }
}

TEST_F(ClusterReadTest, BadInputInAnyRangeGivesTheOnePassReadersMessage) {
  struct Case {
    const char* what;
    std::string file;
  };
  const std::string content = LargeFile();
  const std::vector<Case> cases = {
      {"a bad number in the first process's ranges", WithBefore(content, 10, "+n\n#edge 0 x\n\n")},
      {"a bad number in the middle", WithBefore(content, 1600, "+n\n+p\n#edge 0 1.5\n\n")},
      {"a bad kind character in the last range", WithBefore(content, 2990, "+n\n#wrong 0 1\n\n")},
      {"a position outside its sample, found where ranges join", WithBefore(content, 2200, "+n\n#edge 0 7\n\n")},
      {"factor lines after the last sample", content + "\n\n#edge 0 1\n"},
  };
  // Three processes: the faults lie in the ranges of each.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outputs alone = Train(c.file, 3, true, "-nthreads 2");
    ASSERT_EQ(alone.run.status, 1);
    ASSERT_EQ(OwnLines(alone.run.err).rfind("train.txt:", 0), 0u) << alone.run.err;
    ExpectSame(alone, Train(c.file, 3, false, "-nthreads 2"));
  }
}

// Large samples first, then as many small ones: shares of equal count or
// of equal cost lie far from the byte ranges the processes read, so that
// many samples of a share were read by another process.
TEST_F(ClusterReadTest, SharesReadMostlyByOtherProcessesTrainAsProcessZeroReadingAlone) {
  std::string file = LargeFile();
  for (int s = 0; s < 3000; ++s) file += s % 3 == 0 ? "\n+n\n?p\n#edge 0 1 e0\n" : "\n?n\n+p a1:1\n";
  for (const char* shares : {"count", "cost"}) {
    for (int procs : {2, 3}) {
      SCOPED_TRACE(std::string(shares) + ", " + std::to_string(procs) + " processes");
      const std::string options = std::string("-niter 2 -nthreads 2 -shares ") + shares;
      const Outputs alone = Train(file, procs, true, options);
      ASSERT_EQ(alone.run.status, 0) << alone.run.err;
      ExpectSame(alone, Train(file, procs, false, options));
    }
  }
}

// Process 0 and one worker in folders of their own: each reads its own
// train.txt, the worker's of the same size but other bytes and an older
// time of change (a stale copy on another machine). The worker must read
// nothing, so that process 0 reads its file alone.
TEST_F(ClusterReadTest, AWorkerSeeingAnotherFileUnderTheNameReadsNothing) {
  const std::string content = LargeFile();
  std::string stale = content;
  const size_t digit = stale.find(":0.", stale.size() / 2);
  ASSERT_NE(digit, std::string::npos);
  stale[digit + 3] = stale[digit + 3] == '9' ? '1' : '9';
  testutil::TempDir lead, worker;
  testutil::WriteFile(lead.File("train.txt"), content);
  testutil::WriteFile(worker.File("train.txt"), stale);
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, worker.File("train.txt").c_str(), times, 0), 0);
  const std::string program = "'" LANTHIX_BINARY "' -est -trainfile train.txt -modelfile model.txt -niter 2 -nthreads 2";
  const std::string command = "cd '" + lead.path() + "' && ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 "
                              "OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 timeout 120 '" +
                              std::string(kMpiexec) + "' --oversubscribe --bind-to none -n 1 -wdir '" + lead.path() +
                              "' " + program + " : -n 1 -wdir '" + worker.path() + "' " + program +
                              " >stdout.txt 2>stderr.txt";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(raw != -1 && WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << testutil::ReadFile(lead.File("stderr.txt"));
  const Outputs alone = Train(content, 2, true, "-niter 2 -nthreads 2");
  EXPECT_EQ(testutil::ReadFile(lead.File("stdout.txt")), alone.run.out);
  EXPECT_EQ(testutil::ReadFile(lead.File("model.txt")), alone.model);
  EXPECT_EQ(testutil::ReadFile(lead.File("probability_lp.txt")), alone.scores);
}

}  // namespace
