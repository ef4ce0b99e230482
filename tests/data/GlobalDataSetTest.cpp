/*
 * Checks how a training file turns into samples, ids and dictionaries when no dictionary is given
 * beforehand. Each test passes text to the fixture's Load, which writes it to a file, reads that
 * file and hands back the resulting set. Names get ids in the order they are met, except that the
 * labels of the first sample are sorted before they are numbered. Edge and triangle lines refer to
 * nodes by position within their sample.
 */
#include "data/GlobalDataSet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/Config.h"
#include "tests/TestUtil.h"

namespace {

class ReaderTest : public ::testing::Test {
 protected:
  // Reads content as a training file; expects success.
  GlobalDataSet* Load(const std::string& content, bool hasvalue = true) {
    const std::string path = dir_.File("train.txt");
    testutil::WriteFile(path, content);
    Config config;
    config.hasvalue = hasvalue;
    // This destroys the set of the previous Load, so pointers to it or its samples must not be
    // used any more.
    set_ = std::make_unique<GlobalDataSet>();
    // ASSERT_TRUE needs a function returning void; with EXPECT_TRUE a failed read is recorded and
    // the test goes on.
    EXPECT_TRUE(set_->LoadData(path, config.hasvalue));
    return set_.get();
  }

  // gtest makes a new fixture for each test, so neither member carries over; within a test, every
  // Load overwrites the same train.txt.
  testutil::TempDir dir_;
  std::unique_ptr<GlobalDataSet> set_;
};

TEST_F(ReaderTest, SamplesAreRunsOfLinesBetweenSeparators) {
  struct Case {
    std::string content;
    std::vector<int> node_counts;
  };
  const std::vector<Case> cases = {
      {"+a\n+a\n", {2}},
      {"\n\n+a\n\n\n+a\n+a\n\n", {1, 2}},
      {"+a\r\n+a\r\n\r\n+a\r\n", {2, 1}},       // CRLF line ends
      {"+a\n \t \n+a", {1, 1}},                 // blanks only separate; no final line feed
      {"\n", {}},
      {"", {}},
      {"#edge 0 1\n\n+a\n+a\n", {2}},           // a run without nodes joins the next sample
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    GlobalDataSet* set = Load(c.content);
    std::vector<int> counts;
    for (const DataSample* s : set->samples) counts.push_back(s->num_node);
    EXPECT_EQ(counts, c.node_counts);
  }
  // The node counts above would not show whether the early edge was kept, so it is looked for
  // here.
  GlobalDataSet* set = Load("#edge 0 1 t\n\n+a\n+a\n");
  ASSERT_EQ(set->samples.size(), 1u);
  EXPECT_EQ(set->samples[0]->num_edge, 1);
}

TEST_F(ReaderTest, FirstSampleLabelsGetSortedIds) {
  // b, a and c belong to the first sample and get their ids in sorted order, the hidden a
  // included. ab comes in the second sample and takes 3, although it sorts before b.
  GlobalDataSet* set = Load("+b x:1\n?a\n+c\n#edge 0 1\n\n+ab\n+\n");
  EXPECT_EQ(set->label_dict.GetIdConst("a"), 0);
  EXPECT_EQ(set->label_dict.GetIdConst("b"), 1);
  EXPECT_EQ(set->label_dict.GetIdConst("c"), 2);
  EXPECT_EQ(set->label_dict.GetIdConst("ab"), 3);
  EXPECT_EQ(set->label_dict.GetIdConst(""), 4);  // a kind mark alone: the empty name
  EXPECT_EQ(set->num_label, 5);
  const DataSample* first = set->samples[0];
  EXPECT_EQ(first->nodes[0]->label, 1);
  EXPECT_EQ(first->nodes[0]->label_kind, 0);
  EXPECT_EQ(first->nodes[1]->label, 0);
  EXPECT_EQ(first->nodes[1]->label_kind, 1);

  // Byte order: "10" before "2", "B" before "a". A leading separator means
  // no label is scanned and ids follow first sight.
  set = Load("+2\n+10\n+a\n+B\n");
  EXPECT_EQ(set->label_dict.keys, (std::vector<std::string>{"10", "2", "B", "a"}));
  set = Load("\n+b\n+a\n");
  EXPECT_EQ(set->label_dict.keys, (std::vector<std::string>{"b", "a"}));
}

TEST_F(ReaderTest, AttributesWithAndWithoutValues) {
  // A repeated name is not merged: w stays as two attributes with id 0, which makes four
  // attributes of three types.
  GlobalDataSet* set = Load("+a w:0.5 w:.5 v:-0 u:+2e0\n");
  EXPECT_EQ(testutil::AttribIds(*set->samples[0], 0), (std::vector<int>{0, 0, 1, 2}));
  // The vectors are compared with ==, for which the -0 of v equals 0.0.
  EXPECT_EQ(testutil::AttribValues(*set->samples[0], 0), (std::vector<double>{0.5, 0.5, 0.0, 2.0}));
  EXPECT_EQ(set->samples[0]->nodes[0]->num_attrib, 4);
  EXPECT_EQ(set->num_attrib_type, 3);

  // Without values the whole token is the name, so "w:0.5" and "w" are two attributes, each with
  // value 1.0.
  set = Load("+a w:0.5 w\n", false);
  EXPECT_EQ(set->attrib_dict.keys, (std::vector<std::string>{"w:0.5", "w"}));
  EXPECT_EQ(testutil::AttribValues(*set->samples[0], 0), (std::vector<double>{1.0, 1.0}));
}

TEST_F(ReaderTest, EdgesTrianglesAndColors) {
  // Edge and triangle lines may stand before or between the nodes they name. The color line adds
  // no node, edge or triangle, and the word after the type name is ignored.
  GlobalDataSet* set = Load(
      "#edge 0 2\n+a\n#edge 1 2 friend extra\n#color 3 4\n+a\n#triangle 0 1 2\n"
      "#triangle 2 1 0 2\n+a\n#edge 2 0 family\n#edge 0 1 friend\n");
  const DataSample* s = set->samples[0];
  ASSERT_EQ(s->num_edge, 4);
  ASSERT_EQ(s->num_triangle, 2);
  EXPECT_EQ(s->num_node, 3);
  // An edge without a type name gets 0, the id of the first type seen.
  EXPECT_EQ(s->edges[0].type, 0);
  EXPECT_EQ(s->edges[1].type, 0);
  EXPECT_EQ(s->edges[2].type, 1);
  EXPECT_EQ(s->edges[3].type, 0);
  EXPECT_EQ(s->edges[0].to, 2);  // positions may name later nodes
  // A triangle line without a fourth number gets kind 0.
  EXPECT_EQ(s->triangles[0]->type, 0);
  EXPECT_EQ(s->triangles[1]->type, 2);
  EXPECT_EQ(s->triangles[1]->first, 2);
  EXPECT_EQ(set->num_edge_type, 2);

  // Untyped edges use type 0, so a count of 0 would not cover them.
  set = Load("+a\n+a\n#edge 0 1\n");
  EXPECT_EQ(set->num_edge_type, 1);  // no type names at all
}

TEST_F(ReaderTest, LongLinesAreReadWhole) {
  std::string line = "+a";
  // The 12000 attributes take 8 to 12 bytes each, which brings the line to 132892 bytes, just over
  // the 131072 required next.
  for (int k = 0; k < 12000; ++k) line += " attr" + std::to_string(k) + ":1";
  ASSERT_GT(line.size(), 65536u * 2);
  GlobalDataSet* set = Load(line + "\n+a last:2\n");
  ASSERT_EQ(set->samples.size(), 1u);
  ASSERT_EQ(set->samples[0]->num_node, 2);
  EXPECT_EQ(set->samples[0]->nodes[0]->num_attrib, 12000);
  // attr0 to attr11999 took the ids below 12000, so this id shows that no name was lost or cut in
  // two.
  EXPECT_EQ(testutil::AttribIds(*set->samples[0], 1), (std::vector<int>{12000}));
}

}  // namespace
