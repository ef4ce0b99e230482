/*
 * Checks that the shares cut from a data set survive the trip through their byte form. A synthetic
 * set is cut, each foreign share is read back, and the result is compared sample by sample with a
 * second set filled the same way. The fill depends on nothing but the sample number, so both sides
 * agree without stored data. The other test cuts short, lengthens or patches one share and expects
 * the reader to return null.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/DataSet.h"
#include "data/GlobalDataSet.h"
#include "driver/ShareCut.h"
#include "driver/ShareRecord.h"
#include "tests/TestUtil.h"

namespace {

// n samples of varied shape: node k of sample s has (s + k) % 3 attributes
// and a known or hidden label, a chain of edges, s % 3 triangles of
// rotating kinds; every third sample has no node at all.
void Fill(GlobalDataSet* set, int n) {
  set->num_label = 3;
  set->num_attrib_type = 5;
  set->num_edge_type = 2;
  for (int s = 0; s < n; ++s) {
    DataSample* sample = new DataSample();
    // Sample 3 gets 3 % 4 + 2 = 5 nodes, sample 4 gets 2 and sample 5 none.
    const int num_node = s % 3 == 2 ? 0 : s % 4 + 2;
    for (int k = 0; k < num_node; ++k) {
      DataNode* node = sample->AddNode();
      node->label = (s * 7 + k) % 3;
      node->label_kind = (s + k) % 2;
      // The 1e-300 vanishes in rounding unless the rest is zero, as for node 1 of sample 0, whose
      // value is then 1e-300 itself. A node has at most two attributes, so its ids differ.
      for (int a = 0; a < (s + k) % 3; ++a) sample->AddAttribute((a + s) % 5, -1.5 * s + 0.125 * a + 1e-300);
      if (k > 0) sample->AddEdge(DataEdge{k - 1, k, (s + k) % 2});
    }
    // Samples of two nodes get no triangle: sample 4 has none, while sample 7, with five nodes,
    // gets {0, 1, 2, 1}.
    for (int t = 0; t < (num_node > 2 ? s % 3 : 0); ++t) {
      sample->triangles.push_back(new DataTriangle{t, t + 1, t + 2 < num_node ? t + 2 : 0, (s + t) % 3});
    }
    set->samples.push_back(sample);
  }
}

// The size assertions come first because they leave this function before a loop can index past a
// shorter vector. The caller carries on after such a failure.
void ExpectSameSample(const DataSample* expected, const DataSample* actual) {
  ASSERT_EQ(actual->nodes.size(), expected->nodes.size());
  ASSERT_EQ(actual->edges.size(), expected->edges.size());
  ASSERT_EQ(actual->triangles.size(), expected->triangles.size());
  EXPECT_EQ(actual->num_node, static_cast<int>(expected->nodes.size()));
  EXPECT_EQ(actual->num_edge, static_cast<int>(expected->edges.size()));
  EXPECT_EQ(actual->num_triangle, static_cast<int>(expected->triangles.size()));
  for (size_t k = 0; k < expected->nodes.size(); ++k) {
    const DataNode* want = expected->nodes[k];
    const DataNode* got = actual->nodes[k];
    EXPECT_EQ(got->label, want->label);
    EXPECT_EQ(got->label_kind, want->label_kind);
    EXPECT_EQ(got->num_attrib, want->num_attrib);
    EXPECT_EQ(testutil::AttribIds(*actual, k), testutil::AttribIds(*expected, k));
    EXPECT_EQ(testutil::AttribValues(*actual, k), testutil::AttribValues(*expected, k));
  }
  for (size_t e = 0; e < expected->edges.size(); ++e) {
    EXPECT_EQ(actual->edges[e].from, expected->edges[e].from);
    EXPECT_EQ(actual->edges[e].to, expected->edges[e].to);
    EXPECT_EQ(actual->edges[e].type, expected->edges[e].type);
  }
  for (size_t t = 0; t < expected->triangles.size(); ++t) {
    const DataTriangle* want = expected->triangles[t];
    const DataTriangle* got = actual->triangles[t];
    EXPECT_EQ(got->first, want->first);
    EXPECT_EQ(got->second, want->second);
    EXPECT_EQ(got->third, want->third);
    EXPECT_EQ(got->type, want->type);
  }
}

// Every foreign share, as CutShares hands it out.
std::vector<std::string> Shares(int num_sample, int num_procs) {
  GlobalDataSet set;
  Fill(&set, num_sample);
  std::vector<std::string> shares;
  DataSet* own = CutShares(&set, num_procs, [&](int proc, const char* buffer, long long length) {
    EXPECT_EQ(proc, static_cast<int>(shares.size()) + 1);
    // Copied with its length, since the record holds zero bytes; share p ends up at index p - 1.
    shares.emplace_back(buffer, length);
  });
  delete own;
  return shares;
}

TEST(ShareRecordTest, WorkersRebuildTheirSharesExactly) {
  struct Case {
    int samples, procs;
  };
  for (const Case& c : std::vector<Case>{{11, 3}, {9, 2}, {2, 4}, {0, 3}, {5, 1}}) {
    SCOPED_TRACE(std::to_string(c.samples) + " samples, " + std::to_string(c.procs) + " shares");
    // A set of its own, because cutting nulls the slots of the samples it hands out.
    GlobalDataSet expected;
    Fill(&expected, c.samples);
    const std::vector<std::string> shares = Shares(c.samples, c.procs);
    ASSERT_EQ(static_cast<int>(shares.size()), c.procs - 1);
    const int length = c.samples / c.procs;
    for (int p = 1; p < c.procs; ++p) {
      const int begin = length * p;
      // The last share takes the remainder: 11 samples in 3 shares give [3, 6) and [6, 11), and 2
      // in 4 give two empty shares, then [0, 2).
      const int end = p == c.procs - 1 ? c.samples : begin + length;
      GlobalDataSet rebuilt;
      DataSet* data_set = ReadShare(shares[p - 1].data(), static_cast<int>(shares[p - 1].size()), &rebuilt);
      ASSERT_NE(data_set, nullptr);
      EXPECT_EQ(data_set->num_label, 3);
      EXPECT_EQ(data_set->num_attrib_type, 5);
      EXPECT_EQ(data_set->num_edge_type, 2);
      EXPECT_EQ(rebuilt.num_edge_type, 2);
      ASSERT_EQ(data_set->num_sample, end - begin);
      ASSERT_EQ(data_set->samples.size(), rebuilt.samples.size());
      for (int s = begin; s < end; ++s) {
        SCOPED_TRACE("sample " + std::to_string(s));
        // Both sets must point to the same sample objects, not to equal copies.
        EXPECT_EQ(data_set->samples[s - begin], rebuilt.samples[s - begin]);
        ExpectSameSample(expected.samples[s], data_set->samples[s - begin]);
      }
      delete data_set;
    }
  }
}

TEST(ShareRecordTest, DamagedSharesAreRefused) {
  // This share holds samples 3 to 5, so its first sample has 5 nodes and 4 edges.
  const std::string share = Shares(6, 2).at(0);
  // Every cut short of the whole share, and the share with a byte too many.
  for (size_t cut = 0; cut < share.size(); ++cut) {
    GlobalDataSet rebuilt;
    EXPECT_EQ(ReadShare(share.data(), static_cast<int>(cut), &rebuilt), nullptr) << cut;
    // A refusal must leave no samples behind, even when the cut falls after some complete ones.
    EXPECT_TRUE(rebuilt.samples.empty());
  }
  const std::string longer = share + '\0';
  GlobalDataSet rebuilt;
  EXPECT_EQ(ReadShare(longer.data(), static_cast<int>(longer.size()), &rebuilt), nullptr);

  // Counts that no buffer of this length could hold, or negative ones.
  for (int value : {-1, 1 << 30}) {
    for (int field : {0, 4, 5}) {  // sample count, first num_node, first num_edge
      // A fresh copy for each patch, so that just one count is wrong at a time.
      std::string bad = share;
      // Fields are four-byte integers: the sample count and three set-wide counts fill bytes 0 to
      // 15, so the first num_node is at byte 16 and the first num_edge at 20.
      long long offset = field * 4;
      WriteInt(&bad[0], offset, value);
      GlobalDataSet broken;
      EXPECT_EQ(ReadShare(bad.data(), static_cast<int>(bad.size()), &broken), nullptr) << field;
    }
  }
}

}  // namespace
