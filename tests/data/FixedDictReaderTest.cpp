/*
 * Checks reading a data file against dictionaries that exist beforehand and must not grow. The
 * first test takes them from a training set, which has to be read first because the expected ids
 * come from it; the others fill them by hand or load them from a file. A name the dictionaries
 * lack is tolerated: a label becomes -1, an attribute or typed edge is left out. Malformed lines,
 * positions outside the sample and ids the dictionary's size does not cover make the read fail,
 * and the message on stderr is compared in full.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/GlobalDataSet.h"
#include "driver/Config.h"
#include "tests/TestUtil.h"

namespace {

TEST(FixedDictReaderTest, LooksUpWithoutGrowing) {
  testutil::TempDir dir;
  Config config;
  GlobalDataSet train;
  // Training fixes the ids expected below: labels no 0 and yes 1, attributes x 0, y 1 and z 2,
  // edge types friend 0 and family 1.
  testutil::WriteFile(dir.File("train.txt"),
                      "+no x:1 y:2\n?yes z:1\n#edge 0 1 friend\n#edge 1 0 family\n");
  ASSERT_TRUE(train.LoadData(dir.File("train.txt"), config.hasvalue));

  testutil::WriteFile(dir.File("test.txt"),
                      "+yes x:0.5 new:3 y:0.25\n?maybe new:1\n*no z:2\n#edge 0 1 friend\n"
                      "#edge 1 2 stranger\n#edge 2 0\n#triangle 0 1 2 1\n#color 0 1\n\n"
                      "+no new\n");
  GlobalDataSet test;
  ASSERT_TRUE(test.LoadDataWithDict(dir.File("test.txt"), config.hasvalue, train.label_dict,
                                    train.attrib_dict, train.edge_type_dict));
  ASSERT_EQ(test.samples.size(), 2u);
  const DataSample* s = test.samples[0];
  ASSERT_EQ(s->num_node, 3);  // the color line is no node
  EXPECT_EQ(s->nodes[0]->label, 1);
  // "maybe" is no training label, so the node stays, with label -1; its question mark sets kind 1.
  EXPECT_EQ(s->nodes[1]->label, -1);
  EXPECT_EQ(s->nodes[1]->label_kind, 1);
  EXPECT_EQ(s->nodes[2]->label, 0);       // any other mark reads as known
  EXPECT_EQ(s->nodes[2]->label_kind, 0);
  // new:3 stood between x and y; it is gone together with its value, so ids and values still line
  // up.
  EXPECT_EQ(testutil::AttribIds(*s, 0), (std::vector<int>{0, 1}));
  EXPECT_EQ(testutil::AttribValues(*s, 0), (std::vector<double>{0.5, 0.25}));
  EXPECT_EQ(s->nodes[1]->num_attrib, 0);
  ASSERT_EQ(s->num_edge, 2);               // the unknown type is dropped
  EXPECT_EQ(s->edges[0].type, 0);
  // With the stranger edge dropped, the third edge line moves up to index 1. It names no type and
  // gets 0.
  EXPECT_EQ(s->edges[1].from, 2);
  EXPECT_EQ(s->edges[1].type, 0);
  EXPECT_EQ(s->num_triangle, 1);
  // An unknown name is left out without reading its value, so "new" alone is fine.
  EXPECT_EQ(test.samples[1]->nodes[0]->num_attrib, 0);

  // The counts follow the dictionaries, not the file: family counts as an edge type though no test
  // edge uses it.
  EXPECT_EQ(test.num_label, train.num_label);
  EXPECT_EQ(test.num_attrib_type, train.num_attrib_type);
  EXPECT_EQ(test.num_edge_type, train.num_edge_type);
  // Lookups go through train's dictionaries. The test set's own stay empty, and train's keep their
  // sizes although new, maybe and stranger were met.
  EXPECT_EQ(test.label_dict.GetSize(), 0);
  EXPECT_EQ(test.attrib_dict.GetSize(), 0);
  EXPECT_EQ(train.label_dict.GetSize(), 2);
  EXPECT_EQ(train.attrib_dict.GetSize(), 3);
  EXPECT_EQ(train.edge_type_dict.GetSize(), 2);
}

TEST(FixedDictReaderTest, RejectsWhatWouldReachAGraph) {
  testutil::TempDir dir;
  Config config;
  // types stays empty, as no edge line below names a type.
  MappingDict labels, attribs, types;
  labels.GetId("a");
  attribs.GetId("w");
  struct Case {
    std::string content;
    std::string message;  // after "PATH:"
  };
  const std::vector<Case> cases = {
      {"+a\n#edge 0 1\n", "2: node position 1 is outside its sample, which has 1 nodes\n"},
      {"+a\n#edge 0\n", "2: edge line needs two node positions\n"},
      {"+a\n+a\n#triangle 0 1\n", "3: triangle line needs three node positions\n"},
      {"+a\n+a\n#triangle 0 1 1 3\n", "3: triangle kind 3 is not 0, 1 or 2\n"},
      {"+a w\n", "1: attribute 'w' is not NAME:VALUE\n"},
  };
  const std::string path = dir.File("test.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    testutil::WriteFile(path, c.content);
    GlobalDataSet test;
    // Capturing starts before the load and ends when the text is fetched, so each case sees its
    // own message alone.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(test.LoadDataWithDict(path, config.hasvalue, labels, attribs, types));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), path + ":" + c.message);
    // A failed read leaves no sample behind, even where good node lines came before the bad line.
    EXPECT_TRUE(test.samples.empty());
  }
  GlobalDataSet test;
  testing::internal::CaptureStderr();
  // A file that does not open has no line to name, so the message goes from the path straight to
  // the system's reason.
  EXPECT_FALSE(test.LoadDataWithDict(dir.File("missing.txt"), config.hasvalue, labels, attribs, types));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            dir.File("missing.txt") + ": cannot open: No such file or directory\n");
}

// Dictionaries loaded from files keep the files' ids, so an id may lie
// beyond what a model sized by the dictionary holds: such a name is an
// error, while -1 reads as a name the dictionary does not hold.
TEST(FixedDictReaderTest, RejectsIdsOutsideTheDictionary) {
  testutil::TempDir dir;
  Config config;
  // With 4 entries the ids 0 to 3 are in range: a fits, while b with 7 and d with -2 do not.
  testutil::WriteFile(dir.File("dict.txt"), "a 0\nb 7\nc -1\nd -2\n");
  MappingDict dict;
  ASSERT_TRUE(dict.LoadMappingDict(dir.File("dict.txt")));
  struct Case {
    std::string content;
    std::string message;  // after "PATH:", empty when the file reads
  };
  const std::vector<Case> cases = {
      {"+a a:1\n+c c:1\n#edge 0 1 a\n#edge 1 0 c\n", ""},
      {"+a\n+b\n", "2: label 'b' has id 7 in a dictionary of 4 entries\n"},
      {"+a b:1\n", "1: attribute 'b' has id 7 in a dictionary of 4 entries\n"},
      {"+a\n+a\n#edge 0 1 d\n", "3: edge type 'd' has id -2 in a dictionary of 4 entries\n"},
  };
  const std::string path = dir.File("test.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    testutil::WriteFile(path, c.content);
    GlobalDataSet test;
    testing::internal::CaptureStderr();
    // One dictionary serves for labels, attributes and edge types, so the same odd ids reach all
    // three lookups.
    const bool read = test.LoadDataWithDict(path, config.hasvalue, dict, dict, dict);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message.empty() ? "" : path + ":" + c.message);
    EXPECT_EQ(read, c.message.empty());
    if (!read) continue;
    const DataSample* s = test.samples[0];
    // Only the first case gets here. Its c is looked up as label, attribute and edge type: the
    // label becomes -1, c:1 is left out, and of the two edges the one of type a remains.
    EXPECT_EQ(s->nodes[1]->label, -1);
    EXPECT_EQ(s->nodes[1]->num_attrib, 0);
    EXPECT_EQ(s->num_edge, 1);
  }
}

}  // namespace
