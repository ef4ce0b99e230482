#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/CRFModel.h"
#include "model/FactorPlan.h"
#include "tests/model/ModelFixture.h"

namespace {

class UnusedTablesTest : public ModelFixture {
 protected:
  // The model of the first `share` samples of content only, as a process
  // gets its share; the dictionaries are the whole file's.
  CRFModel* BuildShare(const std::string& content, int share) {
    Build(content);
    model_.reset();
    data_->samples.resize(share);
    data_->num_sample = share;
    model_ = std::make_unique<CRFModel>();
    model_->InitTrain(data_.get());
    return model_.get();
  }
};

// Three labels; the first sample's edges are of type "near" only, the
// second's also "far"; triangle lines are added per case.
std::string TwoSamples(const std::string& triangles) {
  return "+0 a:1\n?1 b:1\n+2 a:1\n?0 b:1\n#edge 0 1 near\n#edge 1 2 near\n#edge 2 3\n" + triangles +
         "\n+1 a:1\n?2 b:1\n+0 b:1\n#edge 0 1 near\n#edge 1 2 far\n";
}

// Only the functions some factor of this process's graphs uses build their
// tables: a triangle kind's takes L^3 doubles, an edge type's L^2.
TEST_F(UnusedTablesTest, OnlyUsedFunctionsBuildTables) {
  struct Case {
    std::string name;
    std::string triangles;
    int share;
    std::vector<int> edge_cells;      // by edge type: near, far
    std::vector<int> triangle_cells;  // by kind
  };
  const std::vector<Case> cases = {
      {"no triangles", "", 2, {9, 9}, {0, 0, 0}},
      {"kind 1 only", "#triangle 0 1 2 1\n", 2, {9, 9}, {0, 27, 0}},
      {"kinds 0 and 2", "#triangle 0 1 2 0\n#triangle 1 2 3 2\n", 2, {9, 9}, {27, 0, 27}},
      // A triangle over two nodes is a pair factor with a map of its own.
      {"two-node triangle", "#triangle 0 1 0 1\n", 2, {9, 9}, {0, 0, 0}},
      {"a share without the far edges", "", 1, {9, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRFModel* model = BuildShare(TwoSamples(c.triangles), c.share);
    ASSERT_EQ(model->layout.num_edge_type, 2);
    model->potentials.RefreshTables();
    for (int t = 0; t < 2; ++t) EXPECT_EQ(model->potentials.edge_function(t).table_size(), c.edge_cells[t]) << t;
    for (int kind = 0; kind < 3; ++kind) {
      EXPECT_EQ(model->potentials.triangle_function(kind).table_size(), c.triangle_cells[kind]) << kind;
    }
  }
}

// Graphs that run at once on several threads only read the tables, so the
// refresh before such a run covers the pair functions of triangles over two
// nodes as well; one left out would be filled by every thread at once.
TEST_F(UnusedTablesTest, TwoNodeTrianglesAreRefreshedBeforeTheRun) {
  CRFModel* model = BuildShare(TwoSamples("#triangle 0 1 0 1\n#triangle 1 1 2 2\n"), 2);
  model->potentials.RefreshTables();
  EXPECT_EQ(model->potentials.reduced_function(1, FactorPlan::kOuter).table_size(), 9);
  EXPECT_EQ(model->potentials.reduced_function(2, FactorPlan::kFirstTwo).table_size(), 9);
  // No factor has the other shapes: their tables stay unbuilt.
  EXPECT_EQ(model->potentials.reduced_function(1, FactorPlan::kFirstTwo).table_size(), 0);
}

}  // namespace
