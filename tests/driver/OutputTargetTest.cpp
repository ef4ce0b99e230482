// Outputs that are no regular file: a named pipe is written into, not
// replaced by a file its reader never sees; "-" of -predfile and -scorefile
// is standard output, the table coming after every other line of the run;
// a link to the file on standard output writes to the stream.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/TestUtil.h"

namespace {

// Hidden nodes with their labels, so that -pred prints its report.
const char kTraining[] = "+a x:1\n?b y:1\n+b y:1\n#edge 0 1\n#edge 1 2\n\n+b y:1\n?a x:1\n?b\n#edge 0 1\n#edge 1 2\n";

// Waits up to 20 s for path to hold a line, and returns what it holds.
std::string WaitForLine(const std::string& path) {
  std::string text;
  for (int k = 0; k < 2000 && text.find('\n') == std::string::npos; ++k) {
    text = testutil::ReadFile(path);
    if (text.find('\n') == std::string::npos) usleep(10000);
  }
  return text;
}

mode_t TypeOf(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// The outputs of one run with every output a regular file.
struct Reference {
  testutil::RunResult est;  // -est ... -modelfile m.txt -scorefile s.tsv
  std::string model;
  std::string scores;
  testutil::RunResult pred;  // -pred ... -predfile p.tsv
  std::string table;
};

Reference RunReference() {
  testutil::TempDir dir;
  Reference ref;
  ref.est = testutil::RunTraining(dir, kTraining, {"-niter", "3", "-modelfile", "m.txt", "-scorefile", "s.tsv"});
  ref.model = testutil::ReadFile(dir.File("m.txt"));
  ref.scores = testutil::ReadFile(dir.File("s.tsv"));
  ref.pred = testutil::RunProgram(dir.path(), {"-pred", "-modelfile", "m.txt", "-testfile", "train.txt",
                                               "-predfile", "p.tsv"});
  ref.table = testutil::ReadFile(dir.File("p.tsv"));
  return ref;
}

TEST(OutputTargetTest, NamedPipesAreWrittenInto) {
  const Reference ref = RunReference();
  ASSERT_EQ(ref.est.status, 0) << ref.est.err;
  ASSERT_EQ(ref.pred.status, 0) << ref.pred.err;
  ASSERT_NE(ref.pred.out, "");
  struct Case {
    std::vector<std::string> args;  // "fifo" names the pipe
    std::string expected;           // what its reader gets
  };
  const std::vector<Case> cases = {
      {{"-est", "-trainfile", "train.txt", "-niter", "3", "-modelfile", "fifo"}, ref.model},
      {{"-est", "-trainfile", "train.txt", "-niter", "3", "-scorefile", "fifo"}, ref.scores},
      {{"-pred", "-modelfile", "m.txt", "-testfile", "train.txt", "-predfile", "fifo"}, ref.table},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[c.args.size() - 2]);
    testutil::TempDir dir;
    testutil::WriteFile(dir.File("train.txt"), kTraining);
    testutil::WriteFile(dir.File("m.txt"), ref.model);
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
    // The reader ends within its timeout even where nothing opens the pipe.
    const std::string reader = "cd '" + dir.path() +
                               "' && (timeout 10 sh -c 'cat fifo > got.txt'; echo $? > got.status) &";
    ASSERT_EQ(std::system(reader.c_str()), 0);
    const testutil::RunResult run = testutil::RunProgram(dir.path(), c.args, "timeout 20");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(WaitForLine(dir.File("got.status")), "0\n");
    EXPECT_EQ(testutil::ReadFile(dir.File("got.txt")), c.expected);
    EXPECT_EQ(TypeOf(dir.File("fifo")), static_cast<mode_t>(S_IFIFO));
    // No temporary is left beside it.
    for (const std::string& name : testutil::ListDir(dir.path())) {
      EXPECT_EQ(name.find(".tmp."), std::string::npos) << name;
    }
  }
}

TEST(OutputTargetTest, DashAndALinkToStandardOutputWriteToTheStream) {
  const Reference ref = RunReference();
  ASSERT_EQ(ref.est.status, 0) << ref.est.err;
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string out;
    std::vector<std::string> files;  // what the folder holds after the run
  };
  const std::vector<std::string> est = {"-est", "-trainfile", "train.txt", "-niter", "3"};
  const std::vector<std::string> pred = {"-pred", "-modelfile", "m.txt", "-testfile", "train.txt"};
  auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const std::vector<Case> cases = {
      // The table follows the run's last line; the report follows the table.
      {"-scorefile -", with(est, {"-scorefile", "-"}), ref.est.out + ref.scores,
       {"dict.txt", "m.txt", "probability_lp.txt", "train.txt"}},
      {"-predfile -", with(pred, {"-predfile", "-"}), ref.table + ref.pred.out, {"m.txt", "train.txt"}},
      // out links to the file standard output goes to: written through the
      // stream, in its order, and the link stays.
      {"-predfile link to stdout", with(pred, {"-predfile", "out"}), ref.table + ref.pred.out, {"m.txt", "train.txt"}},
      // -modelfile has no standard output: "-" is a file of that name.
      {"-modelfile -", with(est, {"-modelfile", "-"}), ref.est.out,
       {"-", "dict.txt", "m.txt", "probability_lp.txt", "train.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    testutil::WriteFile(dir.File("train.txt"), kTraining);
    testutil::WriteFile(dir.File("m.txt"), ref.model);
    ASSERT_EQ(symlink("stdout.txt", dir.File("out").c_str()), 0);
    const testutil::RunResult run = testutil::RunProgram(dir.path(), c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(TypeOf(dir.File("out")), static_cast<mode_t>(S_IFLNK));
    unlink(dir.File("out").c_str());
    EXPECT_EQ(testutil::ListDir(dir.path()), c.files);
    if (c.name == "-modelfile -") {
      EXPECT_EQ(testutil::ReadFile(dir.File("-")), ref.model);
    }
  }
}

}  // namespace
