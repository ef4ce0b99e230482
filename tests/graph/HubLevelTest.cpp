#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graph/FactorGraph.h"
#include "graph/GraphTopology.h"
#include "graph/MessageLayout.h"
#include "graph/PassSchedule.h"
#include "graph/WorkTeam.h"
#include "tests/graph/GraphTestUtil.h"

namespace {

using graph_test::Kind;
using graph_test::Shape;

// A root with 2000 neighbours, ten of which are hubs of 400 leaves each and
// the rest have three leaves: the hubs share one wide level with almost
// 2000 light variables, which the team claims hubs first, one at a time,
// in both directions of the passes. Over 20,000 nodes, so a team takes it.
Shape HubsInOneLevel() {
  Shape shape;
  const int middle = 2000;
  int next = 1 + middle;
  for (int v = 1; v <= middle; ++v) shape.factors.push_back({0, v});
  for (int v = 1; v <= middle; ++v) {
    const int leaves = v <= 10 ? 400 : 3;
    for (int k = 0; k < leaves; ++k) shape.factors.push_back({v, next++});
  }
  shape.num_var = next;
  shape.known.assign(next, -1);
  for (int v = 0; v < next; v += 5) shape.known[v] = v % 2;
  return shape;
}

// What a run leaves that a caller reads, as bits.
std::vector<double> Snapshot(FactorGraph& graph, Kind kind) {
  std::vector<double> bits = {static_cast<double>(graph.LastPassCount()), graph.LastChange()};
  std::vector<double> products(graph.label_count());
  for (int i = 0; i < graph.variable_count(); ++i) {
    for (int p = 0; p < graph.Degree(i); ++p) {
      const double* m = graph.VariableMessage(i, p);
      bits.insert(bits.end(), m, m + graph.label_count());
    }
    if (kind == Kind::kSumProduct) {
      bits.insert(bits.end(), graph.Marginal(i), graph.Marginal(i) + graph.label_count());
    } else {
      graph.MaxProducts(i, products.data());
      bits.insert(bits.end(), products.begin(), products.end());
    }
  }
  return bits;
}

// The fixture does what it is for: some wide level starts with the ten
// hubs, the most factors first.
TEST(HubLevelTest, HubsLeadTheirLevel) {
  const Shape shape = HubsInOneLevel();
  graph_test::TestPotentials potentials(2, 1u, 1.0);
  GraphTopology topology;
  topology.Prepare(shape.num_var, static_cast<int>(shape.factors.size()), 2);
  for (const std::vector<int>& f : shape.factors) topology.AddEdgeFactor(f[0], f[1], &potentials.pair);
  MessageLayout layout;
  layout.Place(topology.BreadthFirstOrder(), topology, MessageLayout());
  PassSchedule schedule;
  schedule.Plan(layout);
  int hubs = 0;
  for (const PassSchedule::Segment& segment : schedule.segments()) {
    if (segment.heavy == 0) continue;
    EXPECT_TRUE(segment.wide);
    hubs += static_cast<int>(segment.heavy);
    uint32_t before = ~0u;
    for (uint32_t k = segment.begin; k < segment.begin + segment.heavy; ++k) {
      const uint32_t item = schedule.Item(k);
      ASSERT_EQ(item & 1, 0u);
      const uint32_t degree = layout.vstart[(item >> 1) + 1] - layout.vstart[item >> 1];
      EXPECT_GE(degree, PassSchedule::kHeavyDegree);
      EXPECT_LE(degree, before);
      before = degree;
    }
  }
  EXPECT_EQ(hubs, 10);
}

// Claimed hubs first, the steps of a level still give the one-thread run's
// messages to the bit, for every kind of run and every team size.
TEST(HubLevelTest, TeamRunsMatchTheSequentialRun) {
  const Shape shape = HubsInOneLevel();
  for (int num_label : {2, 3}) {
    graph_test::TestPotentials potentials(num_label, 7u, 1.5);
    FactorGraph graph;
    graph_test::BuildGraph(graph, shape, num_label, &potentials.pair, &potentials.triple);
    const graph_test::Unary unary = graph_test::RandomUnary(shape.num_var, num_label, 11u);
    for (Kind kind : {Kind::kSumProduct, Kind::kMaxProduct}) {
      for (bool clamped : {false, true}) {
        graph.SetTeam(nullptr);
        graph_test::RunInference(graph, kind, unary, clamped, 9);
        const std::vector<double> alone = Snapshot(graph, kind);
        for (int size : {2, 5}) {
          SCOPED_TRACE("L=" + std::to_string(num_label) + (kind == Kind::kSumProduct ? " sum" : " max") +
                       (clamped ? " clamped" : " free") + " team " + std::to_string(size));
          WorkTeam team(size);
          graph.SetTeam(&team);
          graph_test::RunInference(graph, kind, unary, clamped, 9);
          const std::vector<double> shared = Snapshot(graph, kind);
          ASSERT_EQ(shared.size(), alone.size());
          EXPECT_EQ(std::memcmp(shared.data(), alone.data(), alone.size() * sizeof(double)), 0);
          graph.SetTeam(nullptr);
        }
      }
    }
  }
}

}  // namespace
