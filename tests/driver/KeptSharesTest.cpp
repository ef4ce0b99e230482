// A worker that kept the pieces it read builds its share from them and
// from process 0's message. The oracle is the share that process 0 writes
// out whole for the worker to rebuild (CutShares, then ReadShare) from the
// same file read in one pass: every sample, node for node, must be the
// same, and so must process 0's own share.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "data/DataSet.h"
#include "data/GlobalDataSet.h"
#include "data/RangeReader.h"
#include "driver/KeptShares.h"
#include "driver/ShareCut.h"
#include "driver/ShareRecord.h"
#include "tests/TestUtil.h"
#include "tests/driver/ClusterTestUtil.h"

namespace {

// Everything a share holds, values by their bits.
std::string Describe(const DataSet& set) {
  std::ostringstream out;
  out << set.num_sample << " " << set.num_label << " " << set.num_attrib_type << " " << set.num_edge_type << "\n";
  for (const DataSample* sample : set.samples) {
    out << "sample " << sample->num_node << " " << sample->num_edge << " " << sample->num_triangle << "\n";
    for (const DataNode* node : sample->nodes) {
      out << " node " << static_cast<int>(node->label_kind) << " " << node->label;
      const DataSample::IdView ids = sample->Ids(*node);
      const DataSample::ValueView values = sample->Values(*node);
      for (int k = 0; k < node->num_attrib; ++k) {
        char value[32];
        std::snprintf(value, sizeof value, "%a", values[k]);
        out << " " << ids[k] << ":" << value;
      }
      out << "\n";
    }
    for (const DataEdge& edge : sample->edges) out << " edge " << edge.from << " " << edge.to << " " << edge.type << "\n";
    for (const DataTriangle* t : sample->triangles) {
      out << " triangle " << t->first << " " << t->second << " " << t->third << " " << t->type << "\n";
    }
  }
  return out.str();
}

// The shares as today's road gives them: process 0's own, then each
// worker's as it rebuilds it from the bytes sent.
std::vector<std::string> SentShares(const std::string& path, int procs, ShareBy by) {
  GlobalDataSet whole;
  EXPECT_TRUE(whole.LoadData(path, false));
  std::vector<std::string> shares(static_cast<size_t>(procs));
  DataSet* own = CutShares(&whole, procs, [&](int proc, const char* bytes, long long length) {
    GlobalDataSet rebuilt;
    DataSet* share = ReadShare(bytes, length, &rebuilt);
    ASSERT_NE(share, nullptr);
    shares[static_cast<size_t>(proc)] = Describe(*share);
    delete share;
  }, by);
  shares[0] = Describe(*own);
  delete own;
  return shares;
}

// The same shares, each worker building its own from the parts it read
// and the message process 0 sends it; process 0 joins parts read alike.
std::vector<std::string> KeptShares(const std::string& path, long long size, int procs, int per, ShareBy by) {
  const std::vector<long long> cuts = RangeReader::Cuts(size, procs * per);
  std::vector<RangeReader::Part> all(static_cast<size_t>(procs * per));
  EXPECT_TRUE(RangeReader::ReadParts(path, false, {}, cuts, 0, procs * per, all.data()));
  GlobalDataSet joined;
  RangeReader::Record record;
  EXPECT_TRUE(joined.JoinParts(&all, {}, 2, &record));
  std::vector<std::string> shares(static_cast<size_t>(procs));
  const std::vector<int> starts = ShareStarts(joined, procs, by);
  DataSet* own = KeptShares::Cut(&joined, record, per, starts, [&](int proc, const char* bytes, long long length) {
    std::vector<RangeReader::Part> mine(static_cast<size_t>(per));
    ASSERT_TRUE(RangeReader::ReadParts(path, false, {}, cuts, proc * per, per, mine.data()));
    GlobalDataSet built;
    DataSet* share = KeptShares::Build(bytes, length, &mine, &built, 3);
    ASSERT_NE(share, nullptr);
    EXPECT_TRUE(mine.empty());
    shares[static_cast<size_t>(proc)] = Describe(*share);
    delete share;
  });
  shares[0] = Describe(*own);
  delete own;
  return shares;
}

// A sample far larger than a range, whole ranges inside it; factor lines
// ahead of their sample's nodes; blank lines in a row.
std::string LargeSampleFile() {
  std::ostringstream out;
  out << testutil::ClusterTrainingFile(40, false) << "\n\n\n#edge 0 1 e1\n\n";
  for (int k = 0; k < 3000; ++k) out << (k % 4 == 0 ? "?p" : "+n") << " a" << k % 7 << ":0.5\n";
  for (int k = 1; k < 3000; ++k) out << "#edge " << k - 1 << " " << k << " e0\n";
  out << "\n" << testutil::ClusterTrainingFile(60, true);
  return out.str();
}

TEST(KeptSharesTest, AWorkersShareFromItsOwnPiecesIsTheShareItWouldBeSent) {
  struct Case {
    const char* what;
    std::string content;
    int procs, per;
  };
  const std::vector<Case> cases = {
      {"many small samples", testutil::ClusterTrainingFile(500, true), 3, 4},
      {"two processes, a range each", testutil::ClusterTrainingFile(500, true), 2, 1},
      {"a sample across several ranges", LargeSampleFile(), 4, 3},
      {"more processes than samples", testutil::ClusterTrainingFile(3, false), 5, 1},
  };
  for (const Case& c : cases) {
    for (ShareBy by : {ShareBy::kCount, ShareBy::kCost}) {
      SCOPED_TRACE(std::string(c.what) + (by == ShareBy::kCost ? ", by cost" : ", by count"));
      testutil::TempDir dir;
      testutil::WriteFile(dir.File("train.txt"), c.content);
      const std::vector<std::string> want = SentShares(dir.File("train.txt"), c.procs, by);
      const std::vector<std::string> got =
          KeptShares(dir.File("train.txt"), static_cast<long long>(c.content.size()), c.procs, c.per, by);
      ASSERT_EQ(got.size(), want.size());
      for (size_t p = 0; p < want.size(); ++p) EXPECT_EQ(got[p], want[p]) << "share " << p;
    }
  }
}

TEST(KeptSharesTest, AMessageThatDoesNotFitThePartsGivesNoShare) {
  const std::string content = testutil::ClusterTrainingFile(300, true);
  testutil::TempDir dir;
  const std::string path = dir.File("train.txt");
  testutil::WriteFile(path, content);
  const int procs = 2, per = 3;
  const std::vector<long long> cuts = RangeReader::Cuts(static_cast<long long>(content.size()), procs * per);
  std::vector<RangeReader::Part> all(static_cast<size_t>(procs * per));
  ASSERT_TRUE(RangeReader::ReadParts(path, false, {}, cuts, 0, procs * per, all.data()));
  GlobalDataSet joined;
  RangeReader::Record record;
  ASSERT_TRUE(joined.JoinParts(&all, {}, 1, &record));
  std::vector<char> message;
  delete KeptShares::Cut(&joined, record, per, ShareStarts(joined, procs, ShareBy::kCount),
                         [&](int, const char* bytes, long long length) { message.assign(bytes, bytes + length); });
  struct Case {
    const char* what;
    long long length;
    int parts;  // the worker's
  };
  const long long whole = static_cast<long long>(message.size());
  const std::vector<Case> cases = {
      {"cut short in the plan", 40, per},
      {"cut short in the samples sent", whole - 3, per},
      {"for another count of parts", whole, per - 1},
      {"one byte too many", whole + 1, per},
  };
  message.push_back(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<RangeReader::Part> mine(static_cast<size_t>(c.parts));
    ASSERT_TRUE(RangeReader::ReadParts(path, false, {}, cuts, per, c.parts, mine.data()));
    GlobalDataSet built;
    EXPECT_EQ(KeptShares::Build(message.data(), c.length, &mine, &built), nullptr);
    EXPECT_TRUE(built.samples.empty());
  }
}

}  // namespace
