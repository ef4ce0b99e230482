// Node ids are 32-bit: a sample of more nodes than they can number is an
// error at the first node past the bound. The program's bound is INT_MAX;
// a small one stands in for it here.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "data/GlobalDataSet.h"
#include "tests/TestUtil.h"

namespace {

TEST(SampleNodeBoundTest, ASampleOfMoreNodesThanTheBoundIsAnError) {
  EXPECT_EQ(ReadLimits().max_nodes, INT_MAX);
  ReadLimits limits;
  limits.max_nodes = 3;
  struct Case {
    std::string content;
    std::string err;  // after "PATH:", empty when the file reads
  };
  const std::vector<Case> cases = {
      // The bound is per sample; factor and color lines are no nodes.
      {"+a\n+a\n?a\n#edge 0 2\n#color 0 1\n\n+a\n+a\n+a\n", ""},
      {"+a\n+a\n\n+a\n#edge 0 1\n+a\n+a\n?a x:1\n+a\n", "8: the sample has more than 3 nodes, the most its node ids can number\n"},
  };
  testutil::TempDir dir;
  const std::string path = dir.File("data.txt");
  MappingDict labels, attribs, types;
  labels.GetId("a");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    testutil::WriteFile(path, c.content);
    const std::string err = c.err.empty() ? "" : path + ":" + c.err;
    GlobalDataSet train;
    testing::internal::CaptureStderr();
    EXPECT_EQ(train.LoadData(path, true, limits), c.err.empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), err);
    GlobalDataSet test;
    SampleReader::Unseen unseen;
    testing::internal::CaptureStderr();
    EXPECT_EQ(test.LoadPredictionData(path, true, labels, attribs, types, &unseen, limits), c.err.empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), err);
  }
}

}  // namespace
