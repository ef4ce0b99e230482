#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "graph/FactorGraph.h"
#include "graph/GraphTopology.h"
#include "graph/MessageLayout.h"
#include "graph/PassSchedule.h"
#include "graph/WorkTeam.h"
#include "tests/graph/GraphTestUtil.h"

namespace {

using graph_test::Shape;

// A chain: one step per level, every level narrow, one segment longer than
// the slices a member takes of it.
Shape Chain(int num_var) {
  Shape shape;
  shape.num_var = num_var;
  for (int v = 0; v + 1 < num_var; ++v) shape.factors.push_back({v, v + 1});
  return shape;
}

// Random factors of the given arities over num_var variables, a few hubs
// among them (degree above PassSchedule::kHeavyDegree), and now and then a
// variable named twice in one factor.
Shape Random(int num_var, int num_factor, bool edges, bool triangles, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> any(0, num_var - 1);
  std::uniform_int_distribution<int> hub(0, 4);
  Shape shape;
  shape.num_var = num_var;
  for (int f = 0; f < num_factor; ++f) {
    const bool triangle = triangles && (!edges || f % 3 == 0);
    std::vector<int> vars;
    vars.push_back(f % 7 == 0 ? hub(rng) : any(rng));
    vars.push_back(f % 101 == 0 ? vars[0] : any(rng));
    if (triangle) vars.push_back(any(rng));
    shape.factors.push_back(vars);
  }
  return shape;
}

struct PlanCase {
  const char* name;
  Shape shape;
};

std::vector<PlanCase> Cases() {
  return {
      {"chain", Chain(12000)},
      {"edges", Random(20000, 40000, true, false, 1u)},
      {"triangles", Random(20000, 30000, false, true, 2u)},
      {"mixed", Random(20000, 40000, true, true, 3u)},
  };
}

void Fill(const Shape& shape, graph_test::TestPotentials* potentials, GraphTopology* topology) {
  topology->Prepare(shape.num_var, static_cast<int>(shape.factors.size()), potentials->num_label);
  for (const std::vector<int>& f : shape.factors) {
    if (f.size() == 2) topology->AddEdgeFactor(f[0], f[1], &potentials->pair);
    if (f.size() == 3) topology->AddTriangleFactor(f[0], f[1], f[2], &potentials->triple);
  }
}

// Each node's level straight from its definition: one more than the
// highest level of its neighbours earlier in the order, 0 for none; the
// neighbours read from the topology's own factor lists. Keyed by item.
std::map<uint32_t, int> Levels(const GraphTopology& topology, const MessageLayout& layout) {
  const int num_var = topology.variable_count();
  std::vector<std::vector<int>> factors_of(num_var);
  for (int f = 0; f < topology.factor_count(); ++f) {
    for (int t = 0; t < topology.FactorArity(f); ++t) factors_of[topology.FactorVariables(f)[t]].push_back(f);
  }
  std::vector<int> var_level(num_var, -1), factor_level(topology.factor_count(), -1);
  std::map<uint32_t, int> level;
  for (int32_t id : layout.Order()) {
    int l = 0;
    if (id < num_var) {
      for (int f : factors_of[id]) l = std::max(l, factor_level[f] + 1);
      var_level[id] = l;
      level[static_cast<uint32_t>(layout.vrank[id]) << 1] = l;
    } else {
      const int f = id - num_var;
      for (int t = 0; t < topology.FactorArity(f); ++t) l = std::max(l, var_level[topology.FactorVariables(f)[t]] + 1);
      factor_level[f] = l;
      level[static_cast<uint32_t>(layout.frank[f]) << 1 | 1u] = l;
    }
  }
  return level;
}

// The plan against the levels: every step once; segments in a row, the
// levels rising from one to the next; a wide segment one level, its heavy
// variables first (the most factors first), the rest in propagation order;
// a narrow one level by level, each in propagation order.
TEST(PassPlanTest, StepsFollowTheLevelsOfTheOrder) {
  for (const PlanCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    graph_test::TestPotentials potentials(2, 5u, 1.0);
    GraphTopology topology;
    Fill(c.shape, &potentials, &topology);
    MessageLayout layout;
    layout.Place(topology.BreadthFirstOrder(), topology, MessageLayout());
    PassSchedule schedule;
    schedule.Plan(layout);
    const std::map<uint32_t, int> level = Levels(topology, layout);
    // Where each item stands in the propagation order.
    std::map<uint32_t, int> position;
    int n = 0;
    layout.ForEachInOrder([&](bool is_factor, int r) { position[static_cast<uint32_t>(r) << 1 | is_factor] = n++; });
    auto degree = [&layout](uint32_t item) {
      return (item & 1) != 0 ? 0u : layout.vstart[(item >> 1) + 1] - layout.vstart[item >> 1];
    };

    ASSERT_EQ(schedule.size(), level.size());
    std::vector<uint32_t> items(schedule.size());
    for (uint32_t k = 0; k < schedule.size(); ++k) items[k] = schedule.Item(k);
    std::vector<uint32_t> sorted = items;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
    EXPECT_TRUE(std::all_of(items.begin(), items.end(), [&](uint32_t item) { return level.count(item) == 1; }));

    uint32_t next = 0;
    int below = -1;  // the highest level of the segments so far
    bool some_wide = false, some_heavy = false;
    for (const PassSchedule::Segment& segment : schedule.segments()) {
      ASSERT_EQ(segment.begin, next);
      ASSERT_LT(segment.begin, segment.end);
      next = segment.end;
      const int first_level = level.at(items[segment.begin]);
      EXPECT_GT(first_level, below);
      for (uint32_t k = segment.begin; k < segment.end; ++k) {
        const int l = level.at(items[k]);
        if (segment.wide) {
          EXPECT_EQ(l, first_level);
          const bool heavy = degree(items[k]) >= PassSchedule::kHeavyDegree;
          EXPECT_EQ(heavy, k < segment.begin + segment.heavy);
          if (k > segment.begin && k < segment.begin + segment.heavy) {
            EXPECT_LE(degree(items[k]), degree(items[k - 1]));
          } else if (k > segment.begin + segment.heavy) {
            EXPECT_LT(position.at(items[k - 1]), position.at(items[k]));
          }
        } else if (k > segment.begin) {
          const int before = level.at(items[k - 1]);
          EXPECT_TRUE(before < l || (before == l && position.at(items[k - 1]) < position.at(items[k])));
        }
        below = std::max(below, l);
      }
      some_wide = some_wide || segment.wide;
      some_heavy = some_heavy || segment.heavy > 0;
    }
    EXPECT_EQ(next, schedule.size());
    // The fixtures do what they are for.
    if (std::string(c.name) == "chain") {
      EXPECT_EQ(schedule.segments().size(), 1u);
    } else {
      EXPECT_TRUE(some_wide);
      EXPECT_TRUE(some_heavy);
    }
  }
}

// What a run leaves in the messages, as bits.
std::vector<double> Messages(FactorGraph& graph) {
  std::vector<double> bits = {static_cast<double>(graph.LastPassCount()), graph.LastChange()};
  for (int i = 0; i < graph.variable_count(); ++i) {
    for (int p = 0; p < graph.Degree(i); ++p) {
      const double* m = graph.VariableMessage(i, p);
      bits.insert(bits.end(), m, m + graph.label_count());
    }
    bits.insert(bits.end(), graph.Marginal(i), graph.Marginal(i) + graph.label_count());
  }
  return bits;
}

// A team takes the plan's steps in slices and claims: the messages are the
// one-thread run's to the bit, on every shape.
TEST(PassPlanTest, TeamRunsMatchTheSequentialRun) {
  for (const PlanCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    graph_test::TestPotentials potentials(2, 9u, 1.5);
    FactorGraph graph;
    graph_test::BuildGraph(graph, c.shape, 2, &potentials.pair, &potentials.triple);
    const graph_test::Unary unary = graph_test::RandomUnary(c.shape.num_var, 2, 13u);
    graph.SetTeam(nullptr);
    graph_test::RunInference(graph, graph_test::Kind::kSumProduct, unary, false, 7);
    const std::vector<double> alone = Messages(graph);
    WorkTeam team(4);
    graph.SetTeam(&team);
    graph_test::RunInference(graph, graph_test::Kind::kSumProduct, unary, false, 7);
    const std::vector<double> shared = Messages(graph);
    graph.SetTeam(nullptr);
    ASSERT_EQ(shared.size(), alone.size());
    EXPECT_EQ(std::memcmp(shared.data(), alone.data(), alone.size() * sizeof(double)), 0);
  }
}

}  // namespace
