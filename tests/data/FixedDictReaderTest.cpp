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
  testutil::WriteFile(dir.File("train.txt"),
                      "+no x:1 y:2\n?yes z:1\n#edge 0 1 friend\n#edge 1 0 family\n");
  ASSERT_TRUE(train.LoadData(dir.File("train.txt"), &config));

  testutil::WriteFile(dir.File("test.txt"),
                      "+yes x:0.5 new:3 y:0.25\n?maybe new:1\n*no z:2\n#edge 0 1 friend\n"
                      "#edge 1 2 stranger\n#edge 2 0\n#triangle 0 1 2 1\n#color 0 1\n\n"
                      "+no new\n");
  GlobalDataSet test;
  ASSERT_TRUE(test.LoadDataWithDict(dir.File("test.txt"), &config, train.label_dict,
                                    train.attrib_dict, train.edge_type_dict));
  ASSERT_EQ(test.samples.size(), 2u);
  const DataSample* s = test.samples[0];
  ASSERT_EQ(s->num_node, 3);  // the color line is no node
  EXPECT_EQ(s->nodes[0]->label, 1);
  EXPECT_EQ(s->nodes[1]->label, -1);
  EXPECT_EQ(s->nodes[1]->label_kind, 1);
  EXPECT_EQ(s->nodes[2]->label, 0);       // any other mark reads as known
  EXPECT_EQ(s->nodes[2]->label_kind, 0);
  EXPECT_EQ(s->nodes[0]->attrib_ids, (std::vector<int>{0, 1}));
  EXPECT_EQ(s->nodes[0]->attrib_values, (std::vector<double>{0.5, 0.25}));
  EXPECT_EQ(s->nodes[1]->num_attrib, 0);
  ASSERT_EQ(s->num_edge, 2);               // the unknown type is dropped
  EXPECT_EQ(s->edges[0]->type, 0);
  EXPECT_EQ(s->edges[1]->from, 2);
  EXPECT_EQ(s->edges[1]->type, 0);
  EXPECT_EQ(s->num_triangle, 1);
  // An unknown name is left out without reading its value, so "new" alone is fine.
  EXPECT_EQ(test.samples[1]->nodes[0]->num_attrib, 0);

  EXPECT_EQ(test.num_label, train.num_label);
  EXPECT_EQ(test.num_attrib_type, train.num_attrib_type);
  EXPECT_EQ(test.num_edge_type, train.num_edge_type);
  EXPECT_EQ(test.label_dict.GetSize(), 0);
  EXPECT_EQ(test.attrib_dict.GetSize(), 0);
  EXPECT_EQ(train.label_dict.GetSize(), 2);
  EXPECT_EQ(train.attrib_dict.GetSize(), 3);
  EXPECT_EQ(train.edge_type_dict.GetSize(), 2);
}

TEST(FixedDictReaderTest, RejectsWhatWouldReachAGraph) {
  testutil::TempDir dir;
  Config config;
  MappingDict labels, attribs, types;
  labels.GetId("a");
  attribs.GetId("w");
  const std::vector<std::string> bad = {"+a\n#edge 0 1\n", "+a\n#edge 0\n",
                                        "+a\n+a\n#triangle 0 1 1 3\n", "+a w\n"};
  for (const std::string& content : bad) {
    SCOPED_TRACE(content);
    testutil::WriteFile(dir.File("test.txt"), content);
    GlobalDataSet test;
    EXPECT_FALSE(test.LoadDataWithDict(dir.File("test.txt"), &config, labels, attribs, types));
    EXPECT_TRUE(test.samples.empty());
  }
}

}  // namespace
