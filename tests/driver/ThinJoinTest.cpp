// Process 0 joins the workers' parts thin: it holds the pieces a sample
// may be stitched from and, for every other piece, its cost, beside each
// part's summary. The oracle is the one-pass reading of the same file: the
// summary the checks read (sample count, a known node, triangle kinds,
// which labels known and hidden nodes carry), every sample's cost, the
// samples process 0 holds and the checks' verdicts must all be the same,
// for files the checks pass and files they reject, wherever the ranges
// fall.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/GlobalDataSet.h"
#include "data/PartCodec.h"
#include "data/RangeReader.h"
#include "data/SetSummary.h"
#include "driver/ClusterRead.h"
#include "driver/ShareCut.h"
#include "driver/TrainingSetCheck.h"
#include "tests/TestUtil.h"
#include "tests/driver/ClusterTestUtil.h"

namespace {

void ExpectSameSummary(const SetSummary& want, const SetSummary& got) {
  EXPECT_EQ(got.samples, want.samples);
  EXPECT_EQ(got.any_known, want.any_known);
  EXPECT_EQ(got.triangle_kinds, want.triangle_kinds);
  EXPECT_EQ(got.known, want.known);
  EXPECT_EQ(got.hidden, want.hidden);
}

// Node labels and kinds, edges and triangles of a sample, in order.
std::string Shape(const DataSample& sample) {
  std::string shape;
  for (const DataNode* node : sample.nodes) {
    shape += std::to_string(node->label) + (node->label_kind == 0 ? "+ " : "? ");
  }
  for (const DataEdge& edge : sample.edges) {
    shape += "e" + std::to_string(edge.from) + "," + std::to_string(edge.to) + "," + std::to_string(edge.type) + " ";
  }
  for (const DataTriangle* t : sample.triangles) shape += "t" + std::to_string(t->type) + " ";
  return shape;
}

// 80 samples, the one at three quarters special, the others plain: the
// special one lies inside a worker's range, not at its ends, for 2 to 9
// ranges.
std::string Around(const std::string& plain, const std::string& special) {
  std::string file;
  for (int s = 0; s < 80; ++s) file += (s > 0 ? "\n" : "") + (s == 60 ? special : plain);
  return file;
}

// path read in procs * per ranges, process 0's parts whole and the
// others' through their thin bytes, joined and summarised.
bool JoinThin(const std::string& path, int procs, int per, GlobalDataSet* set, ClusterRead::Joined* joined) {
  std::vector<RangeReader::Part> read(static_cast<size_t>(procs * per));
  const std::vector<long long> cuts =
      RangeReader::Cuts(static_cast<long long>(testutil::ReadFile(path).size()), procs * per);
  if (!RangeReader::ReadParts(path, false, {}, cuts, 0, procs * per, read.data())) return false;
  std::vector<RangeReader::Part> parts(read.size());
  std::vector<PartCodec::Thin> thin(read.size());
  for (size_t k = 0; k < read.size(); ++k) {
    std::vector<char> bytes;
    size_t offset = 0;
    if (static_cast<int>(k) < per) {
      PartCodec::Append(read[k], &bytes);
      EXPECT_TRUE(PartCodec::Take(bytes.data(), bytes.size(), &offset, &parts[k]));
    } else {
      PartCodec::AppendThin(read[k], &bytes);
      EXPECT_TRUE(PartCodec::TakeThin(bytes.data(), bytes.size(), &offset, &parts[k], &thin[k]));
    }
    EXPECT_EQ(offset, bytes.size());
  }
  if (!set->JoinParts(&parts, {}, 2, &joined->record)) return false;
  ClusterRead::Summarise(*set, thin, joined);
  return true;
}

TEST(ThinJoinTest, ThinPartsGiveTheWholeSetsSummaryCostsAndVerdicts) {
  struct Case {
    const char* what;
    std::string file;
  };
  const std::string known = "+p a0:1\n?n\n#edge 0 1\n", hidden = "?p a0:1\n?n\n#edge 0 1\n";
  const std::vector<Case> cases = {
      {"many samples, triangles of every kind", testutil::ClusterTrainingFile(60, true)},
      {"a label only hidden nodes carry, in a worker's range", Around(known, "?late\n?n\n#edge 0 1\n")},
      {"the only triangle, in a worker's range", Around(known, "+p\n+n\n+p\n#triangle 0 1 2 2\n")},
      {"the only known node, in a worker's range", Around(hidden, "+p\n?n\n")},
      {"factor lines ahead of their sample's nodes",
       "+p a0:1\n+n\n#edge 0 1\n\n#edge 0 1\n\n+n a1:2\n?p\n#triangle 0 1 1 2\n\n+p\n+n\n+p\n#edge 1 2\n"},
      {"one sample across every range", testutil::ClusterTrainingFile(1, true) + std::string(200, '\n')},
      {"every node hidden", "?p a0:1\n?n\n#edge 0 1\n\n?n\n?p\n#edge 1 0\n\n?p\n?p\n"},
      {"no node line", "\n\n\n\n\n\n\n\n\n\n\n\n"},
  };
  for (const Case& c : cases) {
    testutil::TempDir dir;
    const std::string path = dir.File("train.txt");
    testutil::WriteFile(path, c.file);
    GlobalDataSet whole;
    ASSERT_TRUE(whole.LoadData(path, false)) << c.what;
    const SetSummary want = SetSummary::Of(whole.samples, whole.num_label);
    for (const int procs : {2, 3}) {
      for (const int per : {1, 3}) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(procs) + " x " + std::to_string(per));
        GlobalDataSet set;
        ClusterRead::Joined joined;
        ASSERT_TRUE(JoinThin(path, procs, per, &set, &joined));
        ExpectSameSummary(want, joined.summary);
        testing::internal::CaptureStderr();
        const bool want_passes = CheckTrainingSet("train.txt", want);
        const std::string want_says = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        EXPECT_EQ(CheckTrainingSet("train.txt", joined.summary), want_passes);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), want_says);
        EXPECT_EQ(set.label_dict.keys, whole.label_dict.keys);
        ASSERT_EQ(joined.costs.size(), whole.samples.size());
        for (size_t s = 0; s < whole.samples.size(); ++s) {
          EXPECT_EQ(joined.costs[s], SampleCost(*whole.samples[s])) << "sample " << s;
          if (set.samples[s] != nullptr) {
            EXPECT_EQ(Shape(*set.samples[s]), Shape(*whole.samples[s])) << "sample " << s;
          }
        }
      }
    }
  }
}

// A piece whose neighbour the join must stitch it to never stays behind:
// a thin part whose stitched pieces were left out does not join (process
// 0 then reads the file alone).
TEST(ThinJoinTest, APieceLeftOutWhereTheJoinStitchesFailsTheJoin) {
  testutil::TempDir dir;
  const std::string path = dir.File("train.txt");
  testutil::WriteFile(path, "+p\n+n\n#edge 0 1\n\n+n\n+p\n\n+p\n?n\n\n+n\n+n\n");
  std::vector<RangeReader::Part> parts(2);
  const std::vector<long long> cuts = RangeReader::Cuts(static_cast<long long>(testutil::ReadFile(path).size()), 2);
  ASSERT_TRUE(RangeReader::ReadParts(path, false, {}, cuts, 0, 2, parts.data()));
  ASSERT_TRUE(parts[1].cut);
  delete parts[1].pieces[0];
  parts[1].pieces[0] = nullptr;
  GlobalDataSet set;
  EXPECT_FALSE(set.JoinParts(&parts, {}, 1));
  EXPECT_TRUE(set.samples.empty());
}

}  // namespace
