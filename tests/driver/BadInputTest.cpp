// Every way a run of the program can fail: its messages, its exit status and
// the files it leaves in the working directory (no dictionary when the input
// is bad, no temporary files ever).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/TestUtil.h"

namespace {

struct BadInput {
  std::string content;
  std::vector<std::string> args;  // after -est -trainfile train.txt
  std::string message;            // the whole of stderr
};

TEST(BadInputTest, TrainingFileErrors) {
  const std::vector<BadInput> cases = {
      {"+a\n#comment\n", {}, "train.txt:2: Data format wrong! Label must start with +/?, not '#'\n"},
      {"+a\n\n-b x:1\n", {}, "train.txt:3: Data format wrong! Label must start with +/?, not '-'\n"},
      {"+a\n#edge 0\n", {}, "train.txt:2: edge line needs two node positions\n"},
      {"+a\n+a\n#triangle 0 1\n", {}, "train.txt:3: triangle line needs three node positions\n"},
      {"+a x\n", {}, "train.txt:1: attribute 'x' is not NAME:VALUE\n"},
      {"+a x:\n", {}, "train.txt:1: attribute 'x:' is not NAME:VALUE\n"},
      {"+a :5\n", {}, "train.txt:1: attribute ':5' is not NAME:VALUE\n"},
      {"+a y:1 x\n", {"-novalue", "-hasvalue"}, "train.txt:1: attribute 'x' is not NAME:VALUE\n"},
      {"+a\n#edge 0 1\n+a\n\n+a\n#edge 0 2\n+a\n", {}, "train.txt:6: node position 2 is outside its sample, which has 2 nodes\n"},
      {"#edge -1 0\n+a\n", {}, "train.txt:1: node position -1 is outside its sample, which has 1 nodes\n"},
      {"+a\n+a\n+a\n#triangle 0 1 3 1\n", {}, "train.txt:4: node position 3 is outside its sample, which has 3 nodes\n"},
      // Of several factors outside the sample the first in the file is named,
      // by its first position outside, whether too large or negative; a
      // position that only later nodes cover is fine.
      {"+a\n#edge 0 3\n#edge -1 0\n+a\n", {}, "train.txt:2: node position 3 is outside its sample, which has 2 nodes\n"},
      {"+a\n#edge 1 0\n#edge -1 0\n#edge 0 3\n+a\n", {}, "train.txt:3: node position -1 is outside its sample, which has 2 nodes\n"},
      {"+a\n#edge 0 1\n#edge 0 4\n#edge 0 2\n+a\n+a\n", {}, "train.txt:3: node position 4 is outside its sample, which has 3 nodes\n"},
      {"+a\n#triangle 0 4 -2\n+a\n", {}, "train.txt:2: node position 4 is outside its sample, which has 2 nodes\n"},
      {"+a\n+a\n+a\n#triangle 0 1 2 3\n", {}, "train.txt:4: triangle kind 3 is not 0, 1 or 2\n"},
      {"+a\n+a\n+a\n#triangle 0 1 2 -1\n", {}, "train.txt:4: triangle kind -1 is not 0, 1 or 2\n"},
      // Edges of a run without nodes join the next sample and are checked there.
      {"#edge 0 1\n\n+a\n", {"-novalue"}, "train.txt:1: node position 1 is outside its sample, which has 1 nodes\n"},
      // NUL bytes of the line are shown escaped, and the message goes on past them.
      {std::string("+a x\0y\n", 7), {}, "train.txt:1: attribute 'x\\0y' is not NAME:VALUE\n"},
      {std::string("+a\n\0a\n", 6), {}, "train.txt:2: Data format wrong! Label must start with +/?, not '\\0'\n"},
      // Other bytes outside printable ASCII as \xHH; a byte-order mark by name.
      {"\xEF\xBB\xBF+a x:1\n", {}, "train.txt:1: Data format wrong! Label must start with +/?, not a byte-order mark\n"},
      {"+a\n\xEF\xBB\xBF+a x:1\n", {}, "train.txt:2: Data format wrong! Label must start with +/?, not '\\xEF'\n"},
      {"+a\n\x01" "a\n", {}, "train.txt:2: Data format wrong! Label must start with +/?, not '\\x01'\n"},
      {"+a caf\xC3\xA9\n", {}, "train.txt:1: attribute 'caf\\xC3\\xA9' is not NAME:VALUE\n"},
      // A node position is a whole decimal number that fits 32 bits; negative
      // ones are outside the sample, as above.
      {"+a\n#edge 0 4294967297\n+a\n", {}, "train.txt:2: node position '4294967297' is not a whole number from 0 to 2147483647\n"},
      {"+a\n#edge 0 2147483648\n", {}, "train.txt:2: node position '2147483648' is not a whole number from 0 to 2147483647\n"},
      {"+a\n#edge 0 -2147483649\n", {}, "train.txt:2: node position '-2147483649' is not a whole number from 0 to 2147483647\n"},
      {"+a\n#edge 0 abc\n", {}, "train.txt:2: node position 'abc' is not a whole number from 0 to 2147483647\n"},
      {std::string("+a\n#edge 0 \0\n", 14), {}, "train.txt:2: node position '\\0' is not a whole number from 0 to 2147483647\n"},
      {"+a\n#edge 0 0x1\n", {}, "train.txt:2: node position '0x1' is not a whole number from 0 to 2147483647\n"},
      {"+a\n+a\n#edge 1.5 0\n", {}, "train.txt:3: node position '1.5' is not a whole number from 0 to 2147483647\n"},
      {"+a\n+a\n#edge 1x 0\n", {}, "train.txt:3: node position '1x' is not a whole number from 0 to 2147483647\n"},
      {"+a\n+a\n+a\n#triangle 0 1 x 1\n", {}, "train.txt:4: node position 'x' is not a whole number from 0 to 2147483647\n"},
      {"+a\n+a\n+a\n#triangle 0 1 2 abc\n", {}, "train.txt:4: triangle kind 'abc' is not 0, 1 or 2\n"},
      {"+a\n+a\n+a\n#triangle 0 1 2 4294967296\n", {}, "train.txt:4: triangle kind '4294967296' is not 0, 1 or 2\n"},
      {"+a\n+a\n+a\n#triangle 0 1 2 1.0\n", {}, "train.txt:4: triangle kind '1.0' is not 0, 1 or 2\n"},
      // An attribute value is the whole rest after the one colon, a finite number.
      {"+a x:abc\n", {}, "train.txt:1: attribute 'x:abc': value 'abc' is not a finite number\n"},
      {"+a x:1abc\n", {}, "train.txt:1: attribute 'x:1abc': value '1abc' is not a finite number\n"},
      {"+a x:1,5\n", {}, "train.txt:1: attribute 'x:1,5': value '1,5' is not a finite number\n"},
      {"+a x:0x\n", {}, "train.txt:1: attribute 'x:0x': value '0x' is not a finite number\n"},
      {"+a x:nan\n", {}, "train.txt:1: attribute 'x:nan': value 'nan' is not a finite number\n"},
      {"+a y:1 x:-inf\n", {}, "train.txt:1: attribute 'x:-inf': value '-inf' is not a finite number\n"},
      {"+a\n+a x:1e400\n", {}, "train.txt:2: attribute 'x:1e400': value '1e400' is not a finite number\n"},
      {"+a x:1:2\n", {}, "train.txt:1: attribute 'x:1:2' is not NAME:VALUE\n"},
      {"+a x::1\n", {}, "train.txt:1: attribute 'x::1' is not NAME:VALUE\n"},
      // Factor lines after the last node line belong to no sample.
      {"+a\n\n#edge 0 0\n", {}, "train.txt:3: edge or triangle lines at the end of the file belong to no sample (no node line follows them)\n"},
      {"+a\n\n#color 0 0\n#triangle 0 0 0\n#edge 0 0\n\n\n", {}, "train.txt:4: edge or triangle lines at the end of the file belong to no sample (no node line follows them)\n"},
      // Nothing to learn from: no sample, or no known node.
      {"", {}, "train.txt: no sample: the file has no node line\n"},
      {"\n \n#color 0 1\n", {}, "train.txt: no sample: the file has no node line\n"},
      {"?a x:1\n?b\n#edge 0 1\n\n?a\n", {}, "train.txt: no known node: every node is hidden ('?'), so no label is taught\n"},
      // A line past -maxline; the line feed does not count.
      {"+a\n+abcd\n", {"-maxline", "4"}, "train.txt:2: line longer than 4 bytes (raise it with -maxline)\n"},
      {"+ab\n+abcd", {"-maxline", "4", "-maxline", "3"}, "train.txt:2: line longer than 3 bytes (raise it with -maxline)\n"},
  };
  testutil::TempDir dir;
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.content);
    const testutil::RunResult run = testutil::RunTraining(dir, c.content, c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(testutil::ListDir(dir.path()), std::vector<std::string>{"train.txt"});
  }
}

// Runs that fail on the files around the training file, or on its size.
struct FailedRun {
  std::string name;
  std::function<void(const testutil::TempDir&)> setup;
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
  std::vector<std::string> files;  // what the directory holds afterwards, sorted
};

std::string ManyLabels(int count) {
  std::string content;
  for (int i = 0; i < count; ++i) content += "+l" + std::to_string(i) + "\n";
  return content;
}

// One sample: a path of n nodes, alternately hidden and known.
std::string Chain(int n) {
  std::string content;
  for (int i = 0; i < n; ++i) content += i % 2 != 0 ? "+a\n" : "?b\n";
  for (int i = 1; i < n; ++i) content += "#edge " + std::to_string(i) + " " + std::to_string(i - 1) + "\n";
  return content;
}

TEST(BadInputTest, FileAndSizeErrors) {
  const auto train = [](const std::string& content) {
    return [content](const testutil::TempDir& dir) { testutil::WriteFile(dir.File("train.txt"), content); };
  };
  const auto train_and_dir = [](const std::string& name) {
    return [name](const testutil::TempDir& dir) {
      testutil::WriteFile(dir.File("train.txt"), "+a\n?b\n\n+a\n?b\n");
      ASSERT_EQ(mkdir(dir.File(name).c_str(), 0755), 0);
    };
  };
  const std::vector<std::string> est = {"-est", "-trainfile", "train.txt"};
  // Label b of these files is on hidden nodes only.
  const std::string untaught = "warning: label \"b\" occurs only on hidden nodes of train.txt; no known node teaches it\n";
  const std::vector<FailedRun> cases = {
      {"missing training file", [](const testutil::TempDir&) {}, {"-est", "-trainfile", "missing.txt"}, 1, "",
       "missing.txt: cannot open: No such file or directory\n", {}},
      // A directory opens for reading on Linux; the first read fails.
      {"directory as training file", [](const testutil::TempDir& dir) { mkdir(dir.File("d").c_str(), 0755); },
       {"-est", "-trainfile", "d"}, 1, "", "d: cannot read: Is a directory\n", {"d"}},
      // The weight ids are 32-bit: 1172 labels need 2148515674 weights.
      {"too many labels", train(ManyLabels(1172)), est, 1, "",
       "train.txt: 1172 labels, 0 attributes and 1 edge types need 2148515674 weights, more than 2147483647\n",
       {"train.txt"}},
      // An output with a directory in its place is found before the training file is read.
      {"dictionary not writable", train_and_dir("dict.txt"), est, 1, "", "dict.txt: cannot write: Is a directory\n",
       {"dict.txt", "train.txt"}},
      {"score file not openable", train_and_dir("probability_lp.txt"), est, 1, "",
       "probability_lp.txt: cannot write: Is a directory\n", {"probability_lp.txt", "train.txt"}},
      // A gradient that overflows stops L-BFGS as it stops the other methods.
      {"L-BFGS on a gradient that is not finite", train("+a v:1e308 v:1e308\n?b w:1e308\n#edge 0 1\n"),
       {"-est", "-trainfile", "train.txt", "-method", "lbfgs"}, 1,
       "num_label = 2\nnum_sample = 1\n\n\nAUPR AUROC  ========   1.0000 -nan \n[Iter   1] log-likelihood : -0.69314718\n",
       untaught + "training stopped at iteration 1: the gradient of the log-likelihood is not a finite number; the "
       "weights of the last finite point are kept\n",
       {"train.txt"}},
  };
  for (const FailedRun& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    c.setup(dir);
    const testutil::RunResult run = testutil::RunProgram(dir.path(), c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(testutil::ListDir(dir.path()), c.files);
  }
}

// Memory that runs out, under a lowered limit of the address space: a line
// longer than the memory left is no end of the file, and an allocation that
// fails ends the run with a message, not an abort.
TEST(BadInputTest, OutOfMemoryEndsTheRun) {
#ifdef LANTHIX_TEST_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  struct Case {
    std::string name;
    std::string content;
    std::string out;
    std::string err;
    std::vector<std::string> files;
  };
  const std::vector<Case> cases = {
      {"line longer than the memory", "+a\n?b\n\n+" + std::string(40 << 20, 'x') + "\n+a\n?b\n", "",
       "train.txt:4: cannot read the line: Cannot allocate memory\n", {"train.txt"}},
      // The layout passes its size check, but its tables would not fit:
      // refused before anything is built or written.
      {"labels beyond the memory", ManyLabels(500), "",
       "train.txt: 500 labels, 0 attributes and 1 edge types need about 2.50 GiB for the weights and their "
       "potential tables, more than the 0.06 GiB this process may use\n",
       {"train.txt"}},
      // A small layout over a sample too large for the memory: the run ends
      // while the file is read, before anything is written.
      {"sample beyond the memory", Chain(2000000), "", "lanthix: out of memory\n", {"train.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    testutil::WriteFile(dir.File("train.txt"), c.content);
    const testutil::RunResult run = testutil::RunProgram(
        dir.path(), {"-est", "-trainfile", "train.txt", "-niter", "1"}, "ulimit -v 60000 &&");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(testutil::ListDir(dir.path()), c.files);
  }
}

// The score file is written beside and renamed over: a link of that name is
// replaced, and what it pointed to is left alone.
TEST(BadInputTest, ScoreFileReplacesALinkInsteadOfItsTarget) {
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("train.txt"), "+a\n?b\n\n+a\n?b\n");
  testutil::WriteFile(dir.File("keep.txt"), "precious\n");
  ASSERT_EQ(symlink("keep.txt", dir.File("probability_lp.txt").c_str()), 0);
  const testutil::RunResult run =
      testutil::RunProgram(dir.path(), {"-est", "-trainfile", "train.txt", "-niter", "1"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(testutil::ReadFile(dir.File("keep.txt")), "precious\n");
  EXPECT_EQ(testutil::ReadFile(dir.File("probability_lp.txt")), "-1 -1 \n1 0.5000\n");
  struct stat info;
  ASSERT_EQ(lstat(dir.File("probability_lp.txt").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(testutil::ListDir(dir.path()),
            (std::vector<std::string>{"dict.txt", "keep.txt", "probability_lp.txt", "train.txt"}));
}

// Standard output that cannot take the output: full from the start, or
// limited in size so that a later line fails. The run stops at the failed
// line with status 1; what reached the output is the start of a whole run's.
TEST(BadInputTest, StandardOutputFailures) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  struct Case {
    std::string name;
    std::string shell_before;
    std::string stdout_to;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"full device", "", "/dev/full", "standard output: cannot write: No space left on device\n"},
      // 512 bytes hold the header and a few ranking lines, not the whole run's.
      {"size limit", "trap '' XFSZ; ulimit -f 1;", "stdout.txt", "standard output: cannot write: File too large\n"},
  };
  const std::string content = testutil::ReadFile(LANTHIX_SOURCE_DIR "/examples/train.txt");
  testutil::TempDir whole_dir;
  const testutil::RunResult whole = testutil::RunTraining(whole_dir, content);
  ASSERT_EQ(whole.status, 0);
  ASSERT_GT(whole.out.size(), 1024u);
  const std::vector<std::string> args = {"-est", "-trainfile", "train.txt"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    testutil::WriteFile(dir.File("train.txt"), content);
    const testutil::RunResult run = testutil::RunProgram(dir.path(), args, c.shell_before, c.stdout_to);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_LE(run.out.size(), 512u);
    EXPECT_EQ(run.out, whole.out.substr(0, run.out.size()));
  }
}

TEST(BadInputTest, BadCommandLinesPrintUsageAndWriteNothing) {
  const std::string help = testutil::ReadFile(LANTHIX_SOURCE_DIR "/tests/driver/golden/help.txt");
  ASSERT_FALSE(help.empty());
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("train.txt"), "+a\n?b\n");
  const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
      {{}, "no task given"},
      {{"-niter", "5", "-est"}, "unknown task -niter"},
      {{"-train"}, "unknown task -train"},
      {{"-EST"}, "unknown task -EST"},
      {{"-est", "-trainfile", "train.txt", "-niter"}, "-niter: needs a value"},
      {{"-est", "-trainfile", "train.txt", "-nbpiter"}, "-nbpiter: needs a value"},
      {{"-est", "-trainfile", "train.txt", "-method"}, "-method: needs a value"},
      {{"-est", "-trainfile", "train.txt", "-gradientstep"}, "-gradientstep: needs a value"},
      {{"-est", "-trainfile"}, "-trainfile: needs a value"},
  };
  for (const auto& [args, reason] : bad) {
    std::string joined;
    for (const std::string& arg : args) joined += "[" + arg + "]";
    SCOPED_TRACE(joined);
    const testutil::RunResult run = testutil::RunProgram(dir.path(), args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "lanthix: " + reason + "\n" + help);
    EXPECT_EQ(testutil::ListDir(dir.path()), std::vector<std::string>{"train.txt"});
  }
}

TEST(BadInputTest, GoodFileRunsAndWritesTheDictionary) {
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("train.txt"), "+b x:1\n?a\n#edge 0 1\n\n+c\n");
  const testutil::RunResult run = testutil::RunProgram(dir.path(), {"-est", "-trainfile", "train.txt", "-niter", "1"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, 29), "num_label = 3\nnum_sample = 2\n");
  EXPECT_EQ(testutil::ReadFile(dir.File("dict.txt")), "a 0\nb 1\nc 2\n");
  EXPECT_EQ(testutil::ListDir(dir.path()), (std::vector<std::string>{"dict.txt", "probability_lp.txt", "train.txt"}));
}

}  // namespace
