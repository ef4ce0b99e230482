// The prediction road: a model file written by training, read by -pred,
// its results table and its report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "model/ModelArchive.h"
#include "model/WeightLayout.h"
#include "tests/TestUtil.h"

namespace {

// Runs the program on small inputs and compares exit status, standard output, standard error and
// result tables with expected text. A table goes through Lines and then Cells: a header row, then
// a row per node in sample order, with five fixed cells followed by one belief per label. Two
// models feed the predictions: one trained on kTraining, which ties -pred to training's own
// scores, and one from WriteHandModel, whose beliefs can be worked out on paper. The model file
// must be on disk before -pred runs, so runs that build on each other share a TempDir.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Splits at tabs and keeps empty cells, unlike reading with >>, which would skip them and shift
// the columns. The tables need this: a bare '?' leaves the given cell empty, and the label ""
// leaves its header cell empty.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    cells.push_back(line.substr(start, tab - start));
  }
  // What follows the last tab is a cell too, even when empty, so a line with n tabs gives n + 1
  // cells and an empty line gives one.
  cells.push_back(line.substr(start));
  return cells;
}

// Two samples with triangles, typed and untyped edges and an empty label
// name, so that decoding has loops and clamped neighbours to get right.
const char kTraining[] =
    "+benign verified:1 age:0.9\n+benign verified:1 age:0.7\n+fraud new_device:1 age:0.1\n"
    "?fraud new_device:1 age:0.2\n?benign verified:1 age:0.8\n? age:0.5\n+ new_device:1\n"
    "#edge 0 1 pays\n#edge 1 5 pays\n#edge 2 3 shares\n#edge 3 6 shares\n#edge 2 6\n#edge 4 0\n"
    "#edge 5 4\n#triangle 2 3 6 0\n#triangle 0 1 5 1\n#triangle 3 4 5 2\n"
    "\n"
    "+fraud new_device:1 age:0.1\n?fraud new_device:1 age:0.3\n?benign verified:1 age:0.6\n"
    "+benign verified:1\n?fraud age:0.4 new_device:1\n#edge 0 1 shares\n#edge 1 2\n#edge 2 3 pays\n"
    "#edge 3 4\n#edge 4 1 shares\n#triangle 0 1 4 1\n";

TEST(PredictTest, PredictionOnTheTrainingFileRepeatsTrainingsFinalScoresBitForBit) {
  for (const char* method : {"gradient", "lbfgs"}) {
    SCOPED_TRACE(method);
    testutil::TempDir dir;
    // Training writes the model and its own final scores in one run, so both come from the same
    // weights. The prediction below gets neither -method nor -niter; what it needs from training
    // must come through m.txt.
    const testutil::RunResult train = testutil::RunTraining(
        dir, kTraining, {"-niter", "6", "-method", method, "-modelfile", "m.txt", "-scorefile", "scores.txt"});
    ASSERT_EQ(train.status, 0) << train.err;
    const testutil::RunResult pred =
        testutil::RunProgram(dir.path(), {"-pred", "-modelfile", "m.txt", "-testfile", "train.txt"});
    ASSERT_EQ(pred.status, 0) << pred.err;
    EXPECT_EQ(pred.err, "");

    const std::vector<std::string> scored = Lines(testutil::ReadFile(dir.File("scores.txt")));
    // No -predfile was given, so the table is looked for under the default name, pred.txt.
    const std::vector<std::string> predicted = Lines(testutil::ReadFile(dir.File("pred.txt")));
    // Labels in dictionary order: the first sample's names sorted, "" first.
    ASSERT_EQ(scored.size(), 1u + 7 + 5);
    EXPECT_EQ(scored[0], "sample\tnode\tstatus\tgiven\tpredicted\t\tbenign\tfraud");
    EXPECT_EQ(predicted, scored);
    int hidden = 0;
    // Row 0 is the header. Rows 1 to 7 are the seven nodes of sample 0 and rows 8 to 12 the five
    // of sample 1, where node numbers start again at 0: row 8 is node 0 of sample 1.
    for (size_t r = 1; r < scored.size(); ++r) {
      const std::vector<std::string> cells = Cells(scored[r]);
      ASSERT_EQ(cells.size(), 8u);
      EXPECT_EQ(cells[0], r <= 7 ? "0" : "1");
      EXPECT_EQ(cells[1], std::to_string(r <= 7 ? r - 1 : r - 8));
      if (cells[2] != "hidden") continue;
      ++hidden;
      double sum = 0.0;
      // Cells 5 to 7 hold the beliefs for "", benign and fraud. They must sum to 1 within the
      // rounding of the arithmetic and of the printed decimals.
      for (int y = 5; y < 8; ++y) sum += std::strtod(cells[y].c_str(), nullptr);
      EXPECT_NEAR(sum, 1.0, 1e-12);
    }
    // Nodes 3, 4 and 5 of sample 0 and nodes 1, 2 and 4 of sample 1 start with '?'. Node 5 is the
    // bare one, which is why the report below counts 5 and not 6.
    EXPECT_EQ(hidden, 6);
    // Several passes of training moved the weights, so the beliefs are not
    // the uniform ones a broken model file would give.
    EXPECT_NE(Cells(scored[4])[6], Cells(scored[4])[7]);
    // The report counts the hidden nodes whose labels the file gives: a
    // bare '?' is a node of unknown label here, not one of label "".
    EXPECT_NE(pred.out.find("of 5 hidden nodes)\nlabel : absent (predicted for 0 nodes)\n"), std::string::npos)
        << pred.out;
  }
}

// Labels neg, pos, rare; one attribute p with weight 1 for pos, every other
// weight 0, so that a node's beliefs are its unary ones: with p = x, pos has
// e^x / (2 + e^x) and the others 1 / (2 + e^x).
void WriteHandModel(const std::string& path) {
  ModelArchive archive;
  archive.num_label = 3;
  archive.num_attrib_type = 1;
  archive.num_edge_type = 1;
  // The order of these calls fixes the ids neg 0, pos 1, rare 2, and with them the belief columns
  // and the label that wins a tie. Weight index 1 below counts on pos having id 1.
  for (const char* name : {"neg", "pos", "rare"}) archive.label_dict.GetId(name);
  archive.attrib_dict.GetId("p");
  archive.weights.assign(WeightLayout::LayoutSize(3, 1, 1), 0.0);
  archive.weights[1] = 1.0;
  // ASSERT_TRUE returns from the function it stands in, so it needs a void function, and a failure
  // here does not end the calling test.
  ASSERT_TRUE(archive.Save(path));
}

// Truth pos neg pos neg pos; pos beliefs 0.787, 0.691, 0.576, 1/3, 0.452
// (no ties, which the AUPR's steps would split by the sort's order);
// predicted pos pos pos neg pos (ties go to the first label).
const char kHandTest[] =
    "?pos p:2 q:1\n?neg p:1.5\n?pos p:1\n?neg\n?pos p:0.5\n?\n+neg p:1\n#edge 0 6 zz\n#edge 1 6\n"
    "\n"
    "?\n+pos\n#edge 0 1 zz\n";

// With zero edge weights the edges to known nodes move no belief, so each hidden node can be
// checked from its p alone. Over the five nodes with a given label, pos is predicted four times
// and is right three times: precision 3/4, recall 3/3, F1 1.5/1.75 = 0.8571. Node 5 is predicted
// neg as well, but has no given label and so stays out of neg's "1 predicted".
TEST(PredictTest, ReportAndTableOfAHandCheckedCase) {
  testutil::TempDir dir;
  WriteHandModel(dir.File("m.txt"));
  testutil::WriteFile(dir.File("test.txt"), kHandTest);
  const testutil::RunResult run = testutil::RunProgram(
      dir.path(), {"-pred", "-modelfile", "m.txt", "-testfile", "test.txt", "-predfile", "out.tsv"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The attribute left out is q:1 and the two edges are those of type zz, one in each sample. The
  // untyped edge 1 6 is not counted. Unknown attributes and edge types are reported and the run
  // goes on, while an unknown label ends it, as BadInputWritesNothing checks.
  EXPECT_EQ(run.err,
            "test.txt: left out what the model does not know: 1 attribute tokens (1 names), "
            "2 edges (1 type names)\n");
  // AUROC: 4 of the 6 (positive, negative) pairs in order. AUPR: 1/3 for
  // the first positive, then two steps of recall 1/3 at precision t/(t+1):
  // 1/3 + (1/3)(1 - ln(3/2)) + (1/3)(1 - ln(4/3)).
  EXPECT_EQ(run.out,
            "sample 0: accuracy 0.8000 (4 of 5 hidden nodes)\n"
            "sample 1: no hidden node with a given label\n"
            "overall: accuracy 0.8000 (4 of 5 hidden nodes)\n"
            "label neg: precision 1.0000 recall 0.5000 F1 0.6667 (2 nodes, 1 predicted)\n"
            "label pos: precision 0.7500 recall 1.0000 F1 0.8571 (3 nodes, 4 predicted)\n"
            "label rare: absent (predicted for 0 nodes)\n"
            "positive label pos: AUPR 0.7690 AUROC 0.6667\n");
  // With -predfile given, the table goes there and no pred.txt appears beside it.
  EXPECT_EQ(testutil::ListDir(dir.path()), (std::vector<std::string>{"m.txt", "out.tsv", "test.txt"}));

  const std::vector<std::string> rows = Lines(testutil::ReadFile(dir.File("out.tsv")));
  ASSERT_EQ(rows.size(), 1u + 7 + 2);
  EXPECT_EQ(rows[0], "sample\tnode\tstatus\tgiven\tpredicted\tneg\tpos\trare");
  const double e = std::exp(1.0), e2 = std::exp(2.0), e15 = std::exp(1.5), e05 = std::exp(0.5);
  // The head is the first five cells joined by tabs: sample, node, status, given and predicted.
  // The numbers are the beliefs in label id order.
  struct Row {
    const char* head;
    double neg, pos, rare;
  };
  // A known node's row shows its given label with belief 1 and the others with 0, whatever its
  // attributes: node 6 has p:1 and still reads 1, 0, 0. Where p is absent the beliefs tie at 1/3
  // and neg, the first label, is predicted.
  const std::vector<Row> expected = {
      {"0\t0\thidden\tpos\tpos", 1 / (2 + e2), e2 / (2 + e2), 1 / (2 + e2)},
      {"0\t1\thidden\tneg\tpos", 1 / (2 + e15), e15 / (2 + e15), 1 / (2 + e15)},
      {"0\t2\thidden\tpos\tpos", 1 / (2 + e), e / (2 + e), 1 / (2 + e)},
      {"0\t3\thidden\tneg\tneg", 1 / 3.0, 1 / 3.0, 1 / 3.0},
      {"0\t4\thidden\tpos\tpos", 1 / (2 + e05), e05 / (2 + e05), 1 / (2 + e05)},
      {"0\t5\thidden\t\tneg", 1 / 3.0, 1 / 3.0, 1 / 3.0},
      {"0\t6\tknown\tneg\tneg", 1, 0, 0},
      {"1\t0\thidden\t\tneg", 1 / 3.0, 1 / 3.0, 1 / 3.0},
      {"1\t1\tknown\tpos\tpos", 0, 1, 0},
  };
  for (size_t r = 0; r < expected.size(); ++r) {
    SCOPED_TRACE(rows[r + 1]);
    const std::vector<std::string> cells = Cells(rows[r + 1]);
    ASSERT_EQ(cells.size(), 8u);
    EXPECT_EQ(cells[0] + "\t" + cells[1] + "\t" + cells[2] + "\t" + cells[3] + "\t" + cells[4], expected[r].head);
    // So tight a bound holds only if the table prints beliefs to nearly the full precision of a
    // double.
    EXPECT_NEAR(std::strtod(cells[5].c_str(), nullptr), expected[r].neg, 1e-15);
    EXPECT_NEAR(std::strtod(cells[6].c_str(), nullptr), expected[r].pos, 1e-15);
    EXPECT_NEAR(std::strtod(cells[7].c_str(), nullptr), expected[r].rare, 1e-15);
  }

  // No hidden node is given as rare, so there are no positives to rank. The report says so in
  // words, and the run still succeeds.
  const testutil::RunResult rare = testutil::RunProgram(
      dir.path(), {"-pred", "-modelfile", "m.txt", "-testfile", "test.txt", "-positive", "rare"});
  ASSERT_EQ(rare.status, 0);
  EXPECT_NE(rare.out.find("positive label rare: AUPR and AUROC undefined (no hidden node is of this label)\n"),
            std::string::npos)
      << rare.out;
}

// One failing run. Status 1 goes with a file that cannot be used and status 2 with a bad option,
// including a -positive label that the model lacks.
struct FailedPrediction {
  std::string name;
  std::string test;            // test.txt
  std::vector<std::string> args;  // after -pred
  int status;
  std::string err;  // empty: not compared
};

TEST(PredictTest, BadInputWritesNothing) {
  const std::vector<std::string> pred = {"-modelfile", "m.txt", "-testfile", "test.txt"};
  // Takes its argument by value because it puts the usual file options in front of the extra ones
  // and returns the result.
  auto with = [&pred](std::vector<std::string> more) {
    more.insert(more.begin(), pred.begin(), pred.end());
    return more;
  };
  const std::vector<FailedPrediction> cases = {
      {"unknown known label", "?pos p:1\n+zzz\n", pred, 1, "test.txt:2: label 'zzz' is not one of the model's labels\n"},
      {"unknown hidden label", "?zzz\n", pred, 1,
       "test.txt:1: label 'zzz' is not one of the model's labels (a bare '?' marks a hidden node of unknown label)\n"},
      {"empty known label", "+\n", pred, 1, "test.txt:1: label '' is not one of the model's labels\n"},
      {"bad mark", "?pos\n\n-neg\n", pred, 1,
       "test.txt:3: a node line must start with '+' (known) or '?' (hidden), not '-'\n"},
      {"bad position", "?pos\n#edge 0 3\n", pred, 1,
       "test.txt:2: node position 3 is outside its sample, which has 1 nodes\n"},
      {"position not a number", "?pos\n?neg\n#edge 0 1.0\n", pred, 1,
       "test.txt:3: node position '1.0' is not a whole number from 0 to 2147483647\n"},
      {"kind not a number", "?pos\n#triangle 0 0 0 x\n", pred, 1, "test.txt:2: triangle kind 'x' is not 0, 1 or 2\n"},
      {"value not a number", "?pos p:1x\n", pred, 1,
       "test.txt:1: attribute 'p:1x': value '1x' is not a finite number\n"},
      {"value not finite", "?pos p:inf\n", pred, 1, "test.txt:1: attribute 'p:inf': value 'inf' is not a finite number\n"},
      {"two colons", "?pos p:1:2\n", pred, 1, "test.txt:1: attribute 'p:1:2' is not NAME:VALUE\n"},
      {"byte-order mark", "\xEF\xBB\xBF?pos\n", pred, 1,
       "test.txt:1: a node line must start with '+' (known) or '?' (hidden), not a byte-order mark\n"},
      {"edges of no sample", "?pos\n\n#edge 0 0\n", pred, 1,
       "test.txt:3: edge or triangle lines at the end of the file belong to no sample (no node line follows them)\n"},
      {"line too long", "?pos\n?pos p:1\n", with({"-maxline", "7"}), 1,
       "test.txt:2: line longer than 7 bytes (raise it with -maxline)\n"},
      {"bad line bound", "?pos\n", with({"-maxline", "0"}), 2, "lanthix: -maxline 0: not a whole number of bytes, 1 or more\n"},
      {"missing test file", "", {"-modelfile", "m.txt", "-testfile", "none.txt"}, 1,
       "none.txt: cannot open: No such file or directory\n"},
      {"missing model file", "?pos\n", {"-modelfile", "none.txt", "-testfile", "test.txt"}, 1,
       "none.txt: cannot open: No such file or directory\n"},
      {"not a model file", "?pos\n", {"-modelfile", "test.txt", "-testfile", "test.txt"}, 1,
       "test.txt:1: not a model file: the first line must be 'lanthix-model VERSION'\n"},
      {"unknown positive", "?pos\n", with({"-positive", "none"}), 2, "-positive none: m.txt has no such label\n"},
      {"no model file option", "?pos\n", {"-testfile", "test.txt"}, 2, "lanthix: -pred needs -modelfile FILE\n"},
      {"unknown option", "?pos\n", with({"-niter", "3"}), 2, "lanthix: -pred: unknown option -niter\n"},
      {"option without value", "?pos\n", with({"-predfile"}), 2, "lanthix: -predfile: needs a value\n"},
  };
  for (const FailedPrediction& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case, so the listing at the end shows what this run alone left
    // behind.
    testutil::TempDir dir;
    WriteHandModel(dir.File("m.txt"));
    testutil::WriteFile(dir.File("test.txt"), c.test);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "-pred");
    const testutil::RunResult run = testutil::RunProgram(dir.path(), args);
    EXPECT_EQ(run.status, c.status);
    // A refused command line: its reason, then the help text.
    const bool refused = c.err.rfind("lanthix: ", 0) == 0;
    if (!c.err.empty()) {
      EXPECT_EQ(run.err, refused ? c.err + testutil::ReadFile(LANTHIX_SOURCE_DIR "/tests/driver/golden/help.txt")
                                 : c.err);
    }
    if (refused) {
      EXPECT_EQ(run.out, "");
    }
    // The two input files and nothing else: no table, whole or partial, may remain even when the
    // fault sits on a late line of the test file.
    EXPECT_EQ(testutil::ListDir(dir.path()), (std::vector<std::string>{"m.txt", "test.txt"}));
  }
}

TEST(PredictTest, TrainingOptionsAreInertUnlessGivenAndCheckPositive) {
  testutil::TempDir dir;
  const testutil::RunResult plain = testutil::RunTraining(dir, kTraining, {"-niter", "3"});
  ASSERT_EQ(plain.status, 0);
  // Without -modelfile training leaves no model file.
  EXPECT_EQ(testutil::ListDir(dir.path()),
            (std::vector<std::string>{"dict.txt", "probability_lp.txt", "train.txt"}));
  // Label id 2 ("fraud") as the positive class changes the ranking lines only.
  const testutil::RunResult fraud = testutil::RunTraining(dir, kTraining, {"-niter", "3", "-positive", "fraud"});
  ASSERT_EQ(fraud.status, 0);
  // The sorted names are "" 0, benign 1 and fraud 2. Naming benign changes nothing because label
  // id 1 is already the positive class by default, just as pos was in the hand-made model.
  const testutil::RunResult benign = testutil::RunTraining(dir, kTraining, {"-niter", "3", "-positive", "benign"});
  EXPECT_EQ(benign.out, plain.out);
  EXPECT_NE(fraud.out, plain.out);
  // Whether the label exists is known only once train.txt has been read, so the message names that
  // file and comes without the "lanthix: " prefix and the help text.
  const testutil::RunResult unknown = testutil::RunTraining(dir, kTraining, {"-positive", "nothing"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err, "-positive nothing: train.txt has no such label\n");
}

}  // namespace
