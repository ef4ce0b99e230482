// The results table as CSV: a -scorefile or -predfile named *.csv holds the
// tab-separated table's cells, names unescaped and quoted where RFC 4180
// needs it, and nothing else.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "model/ModelArchive.h"
#include "model/WeightLayout.h"
#include "tests/TestUtil.h"

namespace {

using Table = std::vector<std::vector<std::string>>;

// RFC 4180 as a reader of it sees the file, written apart from the program.
Table ReadCsv(const std::string& text) {
  Table rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    std::string& field = rows.back().back();
    if (quoted) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      EXPECT_TRUE(field.empty()) << "a quote inside an unquoted field at byte " << i;
      quoted = true;
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\n') {
      rows.emplace_back(1);
    } else {
      field += c;
    }
  }
  EXPECT_FALSE(quoted) << "an unclosed quote";
  EXPECT_EQ(rows.back(), std::vector<std::string>(1)) << "no line feed at the end";
  rows.pop_back();
  return rows;
}

// The tab-separated table, its four escapes undone.
Table ReadTabs(const std::string& text) {
  Table rows(1, std::vector<std::string>(1));
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\t') {
      rows.back().emplace_back();
    } else if (c == '\n') {
      rows.emplace_back(1);
    } else if (c == '\\' && i + 1 < text.size()) {
      const char code = text[++i];
      rows.back().back() += code == 't' ? '\t' : code == 'n' ? '\n' : code == 'r' ? '\r' : code;
    } else {
      rows.back().back() += c;
    }
  }
  rows.pop_back();
  return rows;
}

// Labels whose names hold a comma, a quote and a backslash (a training
// file's names cannot hold blanks); a loop, so that beliefs are not trivial.
const char kTraining[] =
    "+a,b x:1\n+say\"hi y:1\n?back\\slash x:1 y:1\n+back\\slash z:1\n?a,b x:1 z:1\n"
    "#edge 0 2\n#edge 1 2\n#edge 2 3\n#edge 3 4\n#edge 4 0\n";

TEST(CsvResultsTableTest, ScoreFileAndPredFileHoldTheTabTablesCellsQuotedWhereNeeded) {
  testutil::TempDir dir;
  const testutil::RunResult train = testutil::RunTraining(
      dir, kTraining, {"-niter", "4", "-modelfile", "m.txt", "-scorefile", "scores.csv"});
  ASSERT_EQ(train.status, 0) << train.err;
  const auto predict = [&dir](const std::string& predfile) {
    const testutil::RunResult run = testutil::RunProgram(
        dir.path(), {"-pred", "-modelfile", "m.txt", "-testfile", "train.txt", "-predfile", predfile});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return run.out;
  };
  const std::string report = predict("pred.txt");
  // The report stays on standard output: the CSV file holds the table alone.
  EXPECT_EQ(predict("pred.CSV"), report);
  EXPECT_NE(report.find("overall: accuracy"), std::string::npos) << report;

  const std::string tabs = testutil::ReadFile(dir.File("pred.txt"));
  const std::string csv = testutil::ReadFile(dir.File("pred.CSV"));
  // Labels in sorted order; the backslash is no escape in CSV.
  EXPECT_EQ(csv.substr(0, csv.find('\n') + 1),
            "sample,node,status,given,predicted,\"a,b\",back\\slash,\"say\"\"hi\"\n");
  EXPECT_EQ(tabs.substr(0, tabs.find('\n') + 1),
            "sample\tnode\tstatus\tgiven\tpredicted\ta,b\tback\\\\slash\tsay\"hi\n");
  const Table rows = ReadCsv(csv);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows, ReadTabs(tabs));
  EXPECT_EQ(rows[1][3], "a,b");
  EXPECT_EQ(rows[3][2], "hidden");
  // -pred on the training file repeats -scorefile's table, in CSV too.
  EXPECT_EQ(testutil::ReadFile(dir.File("scores.csv")), csv);
}

// A model's names may hold anything its file can escape: line ends too.
TEST(CsvResultsTableTest, NamesWithLineEndsAreQuotedAndTheirReportLeavesAStdoutTableAlone) {
  testutil::TempDir dir;
  ModelArchive archive;
  archive.num_label = 3;
  archive.num_attrib_type = 1;
  archive.num_edge_type = 1;
  for (const char* name : {"neg", "two\nlines", "cr\rtab\t"}) archive.label_dict.GetId(name);
  archive.attrib_dict.GetId("p");
  archive.weights.assign(WeightLayout::LayoutSize(3, 1, 1), 0.0);
  archive.weights[1] = 1.0;  // p favours label 1
  ASSERT_TRUE(archive.Save(dir.File("m.txt")));
  testutil::WriteFile(dir.File("test.txt"), "? p:2\n?neg\n+neg p:1\n#edge 0 1\n");
  const std::vector<std::string> pred = {"-pred", "-modelfile", "m.txt", "-testfile", "test.txt", "-predfile"};
  auto with = [&pred](const std::string& predfile) {
    std::vector<std::string> args = pred;
    args.push_back(predfile);
    return args;
  };
  const testutil::RunResult tabs = testutil::RunProgram(dir.path(), with("p.tsv"));
  ASSERT_EQ(tabs.status, 0) << tabs.err;
  const testutil::RunResult csv = testutil::RunProgram(dir.path(), with("p.csv"));
  ASSERT_EQ(csv.status, 0) << csv.err;
  const std::string table = testutil::ReadFile(dir.File("p.csv"));
  EXPECT_EQ(table.substr(0, table.find("\n0,")),
            "sample,node,status,given,predicted,neg,\"two\nlines\",\"cr\rtab\t\"");
  EXPECT_NE(table.find("\n0,0,hidden,,\"two\nlines\",0."), std::string::npos) << table;
  EXPECT_EQ(ReadCsv(table), ReadTabs(testutil::ReadFile(dir.File("p.tsv"))));
  EXPECT_EQ(csv.out, tabs.out);

  // Where a *.csv target is the run's standard output (a link to the file
  // it goes to), the report goes to stderr and stdout holds the table alone;
  // "-" keeps the tab-separated table followed by the report.
  ASSERT_EQ(symlink("stdout.txt", dir.File("out.csv").c_str()), 0);
  const testutil::RunResult linked = testutil::RunProgram(dir.path(), with("out.csv"));
  ASSERT_EQ(linked.status, 0) << linked.err;
  EXPECT_EQ(linked.out, table);
  EXPECT_EQ(linked.err, tabs.out);
  const testutil::RunResult dash = testutil::RunProgram(dir.path(), with("-"));
  ASSERT_EQ(dash.status, 0) << dash.err;
  EXPECT_EQ(dash.out, testutil::ReadFile(dir.File("p.tsv")) + tabs.out);
}

}  // namespace
