#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/DataSet.h"
#include "data/GlobalDataSet.h"
#include "driver/Config.h"
#include "driver/ShareCut.h"
#include "driver/ShareRecord.h"

namespace {

// A set of n samples; sample s has s % 3 + 1 nodes, node k has k attributes,
// and a chain of edges.
void Fill(GlobalDataSet* set, int n) {
  set->num_label = 2;
  set->num_attrib_type = 4;
  set->num_edge_type = 3;
  for (int s = 0; s < n; ++s) {
    DataSample* sample = new DataSample();
    for (int k = 0; k < s % 3 + 1; ++k) {
      DataNode* node = sample->AddNode();
      node->label = (s + k) % 2;
      node->label_kind = k % 2;
      for (int a = 0; a < k; ++a) sample->AddAttribute(a, 0.25 * s + a);
      if (k > 0) sample->AddEdge(DataEdge{k - 1, k, s % 3});
    }
    sample->triangles.push_back(new DataTriangle());
    set->samples.push_back(sample);
  }
}

TEST(ShareCutTest, SharesFollowTheTable) {
  struct Case {
    int samples, procs;
    std::vector<int> foreign_sizes;  // samples in shares 1 .. procs-1
    int own;
  };
  const std::vector<Case> cases = {{10, 3, {3, 4}, 3}, {10, 1, {}, 10}, {2, 4, {0, 0, 2}, 0}, {0, 2, {0}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.samples) + " samples, " + std::to_string(c.procs) + " shares");
    GlobalDataSet set;
    Fill(&set, c.samples);
    std::vector<DataSample*> original = set.samples;
    std::vector<int> sizes;
    DataSet* own = CutShares(&set, c.procs, [&](int, const char* buffer, int) {
      long long offset = 0;
      sizes.push_back(ReadInt(buffer, offset));
    });
    EXPECT_EQ(sizes, c.foreign_sizes);
    EXPECT_EQ(own->num_sample, c.own);
    ASSERT_EQ(static_cast<int>(own->samples.size()), c.own);
    for (int s = 0; s < c.samples; ++s) {
      EXPECT_EQ(set.samples[s], s < c.own ? original[s] : nullptr);
      if (s < c.own) {
        EXPECT_EQ(own->samples[s], original[s]);
      }
    }
    EXPECT_EQ(own->num_edge_type, 3);
    delete own;
  }
}

TEST(ShareCutTest, BufferDecodesToTheSamplesWritten) {
  GlobalDataSet set;
  Fill(&set, 7);
  GlobalDataSet copy;
  Fill(&copy, 7);
  std::vector<int> lengths;
  DataSet* own = CutShares(&set, 2, [&](int proc, const char* buffer, long long length) {
    EXPECT_EQ(proc, 1);
    lengths.push_back(length);
    long long offset = 0;
    const int count = ReadInt(buffer, offset);
    ASSERT_EQ(count, 4);  // 7 / 2 = 3 samples stay, the rest travel
    EXPECT_EQ(ReadInt(buffer, offset), 2);
    EXPECT_EQ(ReadInt(buffer, offset), 4);
    EXPECT_EQ(ReadInt(buffer, offset), 3);
    for (int s = 3; s < 7; ++s) {
      const DataSample* expected = copy.samples[s];
      ASSERT_EQ(ReadInt(buffer, offset), static_cast<int>(expected->nodes.size()));
      ASSERT_EQ(ReadInt(buffer, offset), static_cast<int>(expected->edges.size()));
      for (const DataNode* node : expected->nodes) {
        EXPECT_EQ(ReadInt(buffer, offset), node->label);
        ASSERT_EQ(ReadInt(buffer, offset), node->num_attrib);
        for (int a = 0; a < node->num_attrib; ++a) {
          EXPECT_EQ(ReadInt(buffer, offset), expected->AttribIds(*node)[a]);
          EXPECT_EQ(ReadDouble(buffer, offset), expected->AttribValues(*node)[a]);
        }
      }
      for (const DataEdge& edge : expected->edges) {
        EXPECT_EQ(ReadInt(buffer, offset), edge.from);
        EXPECT_EQ(ReadInt(buffer, offset), edge.to);
        EXPECT_EQ(ReadInt(buffer, offset), edge.type);
      }
    }
    // The supplement follows the record.
    EXPECT_EQ(length - offset, GetSupplementSize(&copy, 3, 7));
  });
  EXPECT_EQ(lengths.size(), 1u);
  delete own;
}

TEST(ShareCutTest, SampleSizes) {
  DataSample sample;
  DataNode* three = sample.AddNode();
  three->num_attrib = 3;
  sample.AddNode();
  sample.AddEdge(DataEdge());
  sample.triangles.push_back(new DataTriangle());
  EXPECT_EQ(three->GetSize(), 44);
  EXPECT_EQ(sample.GetSize(), 88);
  // Sizes follow num_attrib, not the attribute arrays.
  sample.attrib_ids.push_back(1);
  EXPECT_EQ(three->GetSize(), 44);
  DataSample single;
  single.AddNode();
  EXPECT_EQ(single.GetSize(), 16);
}

// Sizes past 2 GiB are counted in 64 bits: a node of 200 million attributes
// (counted, not stored), and a share that repeats one sample of 1,000 nodes
// 600,000 times (the set does not own them: the slots are cleared after).
TEST(ShareCutTest, SizesPastTwoGibibytes) {
  DataSample sample;
  sample.AddNode()->num_attrib = 200000000;
  EXPECT_EQ(sample.GetSize(), 8 + 8 + 12LL * 200000000);
  DataSample many;
  for (int i = 0; i < 1000; ++i) many.AddNode();
  GlobalDataSet set;
  set.samples.assign(600000, &many);
  EXPECT_EQ(GetSupplementSize(&set, 0, 600000), 600000LL * (4 + 4 * 1000));
  set.samples.clear();
}

}  // namespace

// Cut by cost, the shares run in sample order and break at the borders
// nearest to equal parts of the cost; a sample costing more than a share
// is a share of its own, and leaves another empty.
TEST(ShareCutTest, SharesByCostBalanceNodesEdgesAndTriangles) {
  struct Case {
    std::vector<int> nodes;  // per sample; each has nodes - 1 edges and one triangle
    int procs;
    std::vector<int> starts;
  };
  const std::vector<Case> cases = {
      {{1, 1, 1, 1, 1, 1}, 3, {0, 2, 4, 6}},  // equal samples: as by count
      {{30, 1, 1, 1, 1, 1}, 3, {0, 0, 1, 6}},  // one large sample is a share of its own
      {{1, 1, 1, 1, 1, 30}, 3, {0, 5, 6, 6}},
      {{5, 5}, 4, {0, 1, 1, 2, 2}},
      {{0, 0, 1, 1}, 2, {0, 3, 4}},  // costs 1 1 2 2: a tie between borders goes to the later
      {{}, 2, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.nodes) + " in " + std::to_string(c.procs));
    GlobalDataSet set;
    for (int n : c.nodes) {
      DataSample* sample = new DataSample();
      for (int k = 0; k < n; ++k) {
        sample->AddNode();
        if (k > 0) sample->AddEdge(DataEdge{k - 1, k, 0});
      }
      sample->triangles.push_back(new DataTriangle());
      set.samples.push_back(sample);
    }
    EXPECT_EQ(ShareStarts(set, c.procs, ShareBy::kCost), c.starts);
    delete CutShares(&set, c.procs, nullptr, ShareBy::kCost);
    for (size_t s = 0; s < set.samples.size(); ++s) EXPECT_EQ(set.samples[s] == nullptr, s >= size_t(c.starts[1]));
  }
}
