#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graph/GraphTopology.h"
#include "tests/graph/GraphTestUtil.h"

namespace {

// Each factor's function index, and the functions in the order first
// added, whether the graph has one function or more, wherever the second
// one first shows up; a factor never filled reads 0.
TEST(FunctionIndexTest, EachFactorKeepsItsFunction) {
  graph_test::TestPotentials a(2, 1u, 1.0), b(2, 2u, 1.0), c(2, 3u, 1.0);
  FactorFunction* functions[] = {&a.pair, &b.pair, &c.pair};
  struct Case {
    const char* name;
    std::vector<int> uses;  // which of functions each filled factor has
    int unfilled;
  };
  const Case cases[] = {
      {"one function", {0, 0, 0, 0}, 0},
      {"one function, room left", {0, 0}, 3},
      {"second one late", {0, 0, 0, 0, 0, 1, 0, 1}, 0},
      {"second one first", {1, 0, 1, 1}, 2},
      {"three", {2, 2, 0, 1, 2, 0}, 1},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    const int filled = static_cast<int>(t.uses.size());
    GraphTopology topology;
    topology.Prepare(filled + 1, filled + t.unfilled, 2);
    for (int f = 0; f < filled; ++f) topology.AddEdgeFactor(f, f + 1, functions[t.uses[f]]);
    std::vector<FactorFunction*> first_added;
    for (int use : t.uses) {
      if (std::find(first_added.begin(), first_added.end(), functions[use]) == first_added.end()) {
        first_added.push_back(functions[use]);
      }
    }
    EXPECT_EQ(topology.functions(), first_added);
    for (int f = 0; f < filled; ++f) EXPECT_EQ(topology.functions()[topology.FactorFunctionIndex(f)], functions[t.uses[f]]);
    for (int f = filled; f < filled + t.unfilled; ++f) EXPECT_EQ(topology.FactorFunctionIndex(f), 0);
  }
}

}  // namespace
