// A training file that can be read only once (a pipe, standard input, a
// named pipe) trains exactly as the same file read by its path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/TestUtil.h"

namespace {

struct Outputs {
  testutil::RunResult run;
  std::string dict;
  std::string scores;
};

// Trains on train.txt of dir as the shell command given reads it, then
// collects the outputs and clears them for the next run.
Outputs Train(const testutil::TempDir& dir, const std::string& shell_before, const std::string& trainfile) {
  Outputs outputs;
  outputs.run = testutil::RunProgram(dir.path(), {"-est", "-trainfile", trainfile, "-niter", "3"}, shell_before);
  outputs.dict = testutil::ReadFile(dir.File("dict.txt"));
  outputs.scores = testutil::ReadFile(dir.File("probability_lp.txt"));
  std::remove(dir.File("dict.txt").c_str());
  std::remove(dir.File("probability_lp.txt").c_str());
  return outputs;
}

TEST(PipeInputTest, ReadOnceGivesTheOutputsOfAReadByPath) {
  struct Case {
    std::string content;
    std::string dict;  // the label ids: sorted for the first sample, then first sight
    std::string untaught;  // a label on hidden nodes only, warned about
  };
  const std::vector<Case> cases = {
      {testutil::ReadFile(LANTHIX_SOURCE_DIR "/examples/train.txt"), "", ""},
      {"+b x:1\n?a y:1\n#edge 0 1\n\n+d\n?c x:2\n+a\n#edge 1 2\n", "a 0\nb 1\nd 2\nc 3\n", "c"},
      // A file of one sample, without a separating line.
      {"?b x:1\n+a\n#edge 1 0\n", "a 0\nb 1\n", "b"},
      // Before the first line without tokens there are no labels to sort.
      {"\n+b x:1\n?a\n#edge 0 1\n", "b 0\na 1\n", "a"},
      {"#edge 0 1\n\n+b x:1\n?a\n", "b 0\na 1\n", "a"},
  };
  // What stderr holds after a run that read the file by the name given.
  const auto err = [](const Case& c, const std::string& name) {
    std::string text;
    if (!c.untaught.empty()) {
      text = "warning: label \"" + c.untaught + "\" occurs only on hidden nodes of " + name +
             "; no known node teaches it\n";
    }
    return text + "training stopped at iteration 3: reached -niter 3\n";
  };
  // Both inputs that cannot be read twice; the timeout ends a run that waits
  // for a second writer of the named pipe.
  const std::vector<std::vector<std::string>> readers = {
      {"cat train.txt |", "/dev/stdin"},
      {"{ timeout 20 sh -c 'cat train.txt > fifo' & } ; timeout 20", "fifo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 40));
    testutil::TempDir dir;
    testutil::WriteFile(dir.File("train.txt"), c.content);
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
    const Outputs by_path = Train(dir, "", "train.txt");
    ASSERT_EQ(by_path.run.status, 0) << by_path.run.err;
    EXPECT_EQ(by_path.run.err, err(c, "train.txt"));
    if (!c.dict.empty()) {
      EXPECT_EQ(by_path.dict, c.dict);
    }
    for (const std::vector<std::string>& reader : readers) {
      SCOPED_TRACE(reader[1]);
      const Outputs once = Train(dir, reader[0], reader[1]);
      EXPECT_EQ(once.run.status, 0);
      EXPECT_EQ(once.run.err, err(c, reader[1]));
      EXPECT_EQ(once.run.out, by_path.run.out);
      EXPECT_EQ(once.dict, by_path.dict);
      EXPECT_EQ(once.scores, by_path.scores);
    }
  }
}

}  // namespace
