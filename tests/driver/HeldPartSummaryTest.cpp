// Process 0 summarises each of its own parts as it reads it, in the part's
// ids, and the join then walks only the samples no part summarised. The
// oracle is the one-pass reading of the same file: the summary the checks
// read and every sample's cost must be the same, wherever the fact the
// checks look for (a known node, a triangle, a label only hidden nodes
// carry) lies: inside process 0's ranges, at their ends, or with a worker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/GlobalDataSet.h"
#include "data/PartCodec.h"
#include "data/RangeReader.h"
#include "data/SetSummary.h"
#include "driver/ClusterRead.h"
#include "driver/ShareCut.h"
#include "tests/TestUtil.h"
#include "tests/driver/ClusterTestUtil.h"

namespace {

// 60 samples, the one at at special, the others plain.
std::string With(const std::string& plain, const std::string& special, int at) {
  std::string file;
  for (int s = 0; s < 60; ++s) file += (s > 0 ? "\n" : "") + (s == at ? special : plain);
  return file;
}

// path read in procs * per ranges: process 0's parts held and summarised
// as they are read, the others' through their thin bytes; joined and
// summarised.
bool JoinHeld(const std::string& path, int procs, int per, GlobalDataSet* set, ClusterRead::Joined* joined) {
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
      thin[k] = PartCodec::ThinOf(read[k]);
      PartCodec::Append(read[k], &bytes);
      EXPECT_TRUE(PartCodec::Take(bytes.data(), bytes.size(), &offset, &parts[k]));
    } else {
      PartCodec::AppendThin(read[k], &bytes);
      EXPECT_TRUE(PartCodec::TakeThin(bytes.data(), bytes.size(), &offset, &parts[k], &thin[k]));
    }
  }
  if (!set->JoinParts(&parts, {}, 2, &joined->record)) return false;
  ClusterRead::Summarise(*set, thin, joined);
  return true;
}

TEST(HeldPartSummaryTest, PartsSummarisedWhereTheyWereReadGiveTheWholeSetsSummaryAndCosts) {
  struct Case {
    const char* what;
    std::string file;
  };
  const std::string known = "+p a0:1\n?n\n#edge 0 1\n", hidden = "?p a0:1\n?n\n#edge 0 1\n";
  const std::string late = "?late\n?n\n#edge 0 1\n", triangle = "+p\n+n\n+p\n#triangle 0 1 2 2\n";
  const std::vector<Case> cases = {
      {"many samples, triangles of every kind", testutil::ClusterTrainingFile(60, true)},
      {"a label only hidden nodes carry, first", With(known, late, 0)},
      {"a label only hidden nodes carry, inside process 0's ranges", With(known, late, 5)},
      {"the only triangle, inside process 0's ranges", With(known, triangle, 5)},
      {"the only known node, inside process 0's ranges", With(hidden, "+p\n?n\n", 5)},
      {"the only known node, last", With(hidden, "+p\n?n\n", 59)},
      {"factor lines ahead of their sample's nodes",
       "+p a0:1\n+n\n#edge 0 1\n\n#edge 0 1\n\n+n a1:2\n?p\n#triangle 0 1 1 2\n\n+p\n+n\n+p\n#edge 1 2\n"},
      {"one sample across every range", testutil::ClusterTrainingFile(1, true) + std::string(200, '\n')},
  };
  for (const Case& c : cases) {
    testutil::TempDir dir;
    const std::string path = dir.File("train.txt");
    testutil::WriteFile(path, c.file);
    GlobalDataSet whole;
    ASSERT_TRUE(whole.LoadData(path, false)) << c.what;
    const SetSummary want = SetSummary::Of(whole.samples, whole.num_label);
    for (const int procs : {1, 2, 3}) {
      for (const int per : {1, 3}) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(procs) + " x " + std::to_string(per));
        GlobalDataSet set;
        ClusterRead::Joined joined;
        ASSERT_TRUE(JoinHeld(path, procs, per, &set, &joined));
        EXPECT_EQ(joined.summary.samples, want.samples);
        EXPECT_EQ(joined.summary.any_known, want.any_known);
        EXPECT_EQ(joined.summary.triangle_kinds, want.triangle_kinds);
        EXPECT_EQ(joined.summary.known, want.known);
        EXPECT_EQ(joined.summary.hidden, want.hidden);
        ASSERT_EQ(joined.costs.size(), whole.samples.size());
        for (size_t s = 0; s < whole.samples.size(); ++s) {
          EXPECT_EQ(joined.costs[s], SampleCost(*whole.samples[s])) << "sample " << s;
        }
      }
    }
  }
}

}  // namespace
