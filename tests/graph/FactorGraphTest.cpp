#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "graph/FactorGraph.h"
#include "tests/graph/GraphTestUtil.h"

namespace {

using graph_test::Kind;
using graph_test::RunInference;
using graph_test::Shape;
using graph_test::TestPotentials;
using graph_test::Unary;

// Graphs own raw buffers: no copies, but arrays of them must be possible.
static_assert(std::is_default_constructible_v<FactorGraph>);
static_assert(!std::is_copy_constructible_v<FactorGraph> &&
              !std::is_copy_assignable_v<FactorGraph>);

std::vector<int> OrderIds(const FactorGraph& graph) { return graph.PropagationOrder(); }

// Variable i's factors in the order they were added, one entry per position.
std::vector<int> VariableFactors(const FactorGraph& graph, int i) {
  std::vector<int> factors;
  for (int f = 0; f < graph.filled_factor_count(); ++f) {
    for (int v : graph.FactorVariables(f)) {
      if (v == i) factors.push_back(f);
    }
  }
  return factors;
}

// Every message of every node, by node and position.
std::vector<std::vector<double>> AllMessages(const FactorGraph& graph) {
  std::vector<std::vector<double>> all;
  const int L = graph.label_count();
  for (int i = 0; i < graph.variable_count(); ++i) {
    for (int p = 0; p < graph.Degree(i); ++p) all.emplace_back(graph.VariableMessage(i, p), graph.VariableMessage(i, p) + L);
  }
  for (int f = 0; f < graph.factor_count(); ++f) {
    for (int t = 0; t < graph.FactorArity(f); ++t) all.emplace_back(graph.FactorMessage(f, t), graph.FactorMessage(f, t) + L);
  }
  return all;
}

TEST(FactorGraphTest, PropagateOrder) {
  struct Case {
    const char* name;
    int num_factor;  // may exceed the factors added
    Shape shape;
    std::vector<int> order;
  };
  const Case cases[] = {
      {"chain", 2, {3, {{0, 1}, {1, 2}}, {}}, {0, 3, 1, 4, 2}},
      // Components come in the order of their smallest id; the queue runs on.
      {"two components", 3, {5, {{1, 3}, {0, 2}, {3, 4}}, {}}, {0, 6, 2, 1, 5, 3, 7, 4}},
      {"no factors", 0, {3, {}, {}}, {0, 1, 2}},
      {"triangle", 2, {4, {{1, 2, 3}, {0, 1}}, {}}, {0, 5, 1, 4, 2, 3}},
      {"factor never added", 2, {2, {{0, 1}}, {}}, {0, 2, 1, 3}},
  };
  TestPotentials potentials(2, 1u, 1.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FactorGraph graph;
    graph.InitGraph(c.shape.num_var, c.num_factor, 2);
    for (const std::vector<int>& f : c.shape.factors) {
      if (f.size() == 2) graph.AddEdgeFactor(f[0], f[1], &potentials.pair);
      if (f.size() == 3) graph.AddTriangleFactor(f[0], f[1], f[2], &potentials.triple);
    }
    graph.OrderAndLayOut();
    EXPECT_EQ(OrderIds(graph), c.order);
    graph.OrderAndLayOut();  // a second order replaces the first
    EXPECT_EQ(OrderIds(graph), c.order);
  }
}

TEST(FactorGraphTest, BuildsNodesAndNeighbours) {
  TestPotentials potentials(3, 1u, 1.0);
  graph_test::CountingFunction pair(&potentials.pair);
  graph_test::CountingFunction triple(&potentials.triple);
  FactorGraph graph;
  graph.InitGraph(7, 1, 2);  // the second InitGraph starts over
  graph.AddEdgeFactor(0, 1, &potentials.pair);
  graph.InitGraph(3, 2, 3);
  EXPECT_EQ(graph.node_count(), 5);
  EXPECT_EQ(graph.label_count(), 3);
  EXPECT_EQ(graph.filled_factor_count(), 0);
  graph.AddEdgeFactor(2, 0, &pair);
  graph.AddTriangleFactor(1, 2, 0, &triple);
  graph.AddEdgeFactor(0, 1, &pair);  // beyond num_factor: ignored
  EXPECT_EQ(graph.filled_factor_count(), 2);

  EXPECT_EQ(graph.FactorVariables(0), (std::vector<int>{2, 0}));
  EXPECT_EQ(graph.FactorVariables(1), (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(graph.FactorArity(0), 2);
  EXPECT_EQ(graph.FactorArity(1), 3);
  EXPECT_EQ(VariableFactors(graph, 0), (std::vector<int>{0, 1}));
  EXPECT_EQ(graph.Degree(0), 2);
  EXPECT_EQ(graph.Degree(1), 1);
  EXPECT_EQ(graph.Degree(2), 2);
  // Each factor asks its own function: one value per cell of its table
  // (the edge's 9, the triangle's 27).
  graph.OrderAndLayOut();
  graph.ResetToUniform();
  graph.ComputeMarginals();
  ASSERT_NE(graph.FactorMarginal(0), nullptr);
  ASSERT_NE(graph.FactorMarginal(1), nullptr);
  EXPECT_EQ(pair.calls, 9);
  EXPECT_EQ(triple.calls, 27);
  graph.Discard();
  EXPECT_EQ(graph.node_count(), 0);
  EXPECT_EQ(graph.variable_count(), 0);
  EXPECT_TRUE(graph.PropagationOrder().empty());
}

// An edge whose two ends are one variable: both sides list each other twice,
// with two buffers, but the first position wins for deliveries, so both
// deliveries land in the first buffer and the second keeps its reset value.
TEST(FactorGraphTest, SelfLoopEdgeFillsOnlyTheFirstBuffer) {
  TestPotentials potentials(2, 3u, 1.0);
  FactorGraph graph;
  graph.InitGraph(1, 1, 2);
  graph.AddEdgeFactor(0, 0, &potentials.pair);
  graph.OrderAndLayOut();
  ASSERT_EQ(graph.Degree(0), 2);
  ASSERT_EQ(graph.FactorArity(0), 2);

  RunInference(graph, Kind::kSumProduct, {{0.3, 0.7}}, false, 10);
  const double* var[2] = {graph.VariableMessage(0, 0), graph.VariableMessage(0, 1)};
  const double* factor[2] = {graph.FactorMessage(0, 0), graph.FactorMessage(0, 1)};
  for (const double* const* node : {var, factor}) {
    EXPECT_NE(node[0][0], 0.5);
    EXPECT_EQ(node[1][0], 0.5);
    EXPECT_EQ(node[1][1], 0.5);
  }
}

// A factor declared in InitGraph but never added has no neighbours: it sends
// nothing, holds no marginal table, and the rest of the graph computes
// exactly what it computes without it.
TEST(FactorGraphTest, FactorNeverAddedIsSkipped) {
  TestPotentials potentials(3, 11u, 1.0);
  const Shape shape{3, {{0, 1}, {1, 2}}, {}};
  const Unary unary = graph_test::RandomUnary(3, 3, 12u);
  FactorGraph full;
  graph_test::BuildGraph(full, shape, 3, &potentials.pair, &potentials.triple);
  FactorGraph partial;
  partial.InitGraph(3, 4, 3);
  partial.AddEdgeFactor(0, 1, &potentials.pair);
  partial.AddEdgeFactor(1, 2, &potentials.pair);
  partial.OrderAndLayOut();

  for (Kind kind : {Kind::kSumProduct, Kind::kMaxProduct}) {
    RunInference(full, kind, unary, false, 50);
    RunInference(partial, kind, unary, false, 50);
    for (int i = 0; i < 3; ++i) {
      for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(partial.VariableMessage(i, 0)[y], full.VariableMessage(i, 0)[y]);
        if (kind == Kind::kSumProduct) {
          EXPECT_EQ(partial.Marginal(i)[y], full.Marginal(i)[y]);
        }
      }
    }
  }
  for (int f = 2; f < 4; ++f) {
    EXPECT_EQ(partial.FactorArity(f), 0);
    EXPECT_TRUE(partial.FactorVariables(f).empty());
    EXPECT_EQ(partial.FactorMarginal(f), nullptr);
  }
}

// Message buffers move when the graph orders itself again; every message
// moves with them and deliveries follow, including those of a variable that
// a factor holds twice, so the passes go on exactly as without the move.
TEST(FactorGraphTest, OrderingAgainKeepsMessagesAndDeliveries) {
  const int L = 3;
  TestPotentials potentials(L, 21u, 1.0);
  const Shape shape{5, {{0, 1}, {1, 2}, {2, 0}, {2, 3, 4}, {3, 3}, {4, 4, 1}}, {-1, 2, -1, 0, -1}};
  const Unary unary = graph_test::RandomUnary(5, L, 22u);
  for (bool clamped : {false, true}) {
    SCOPED_TRACE(clamped);
    FactorGraph kept;
    FactorGraph moved;
    graph_test::BuildGraph(kept, shape, L, &potentials.pair, &potentials.triple);
    graph_test::BuildGraph(moved, shape, L, &potentials.pair, &potentials.triple);
    graph_test::Propagate(kept, Kind::kSumProduct, unary, clamped, 1);
    graph_test::Propagate(moved, Kind::kSumProduct, unary, clamped, 1);
    moved.OrderAndLayOut();
    kept.Propagate(Kind::kSumProduct, {7, graph_test::kTolerance}, clamped);
    moved.Propagate(Kind::kSumProduct, {7, graph_test::kTolerance}, clamped);
    EXPECT_EQ(AllMessages(kept), AllMessages(moved));
  }
}

// A factor linked after the graph is ordered: the nodes it touches get more
// buffers, their earlier buffers keep what they hold, and the lists that
// lived in the graph's storage grow again.
TEST(FactorGraphTest, LinkAfterOrderingKeepsEarlierMessages) {
  TestPotentials potentials(2, 31u, 1.0);
  FactorGraph graph;
  graph.InitGraph(3, 2, 2);
  graph.AddEdgeFactor(0, 1, &potentials.pair);
  graph.OrderAndLayOut();
  graph_test::Propagate(graph, Kind::kSumProduct, graph_test::RandomUnary(3, 2, 32u), false, 1);
  const std::vector<double> var1(graph.VariableMessage(1, 0), graph.VariableMessage(1, 0) + 2);
  const std::vector<std::vector<double>> before = AllMessages(graph);
  EXPECT_NE(var1[0], 0.5);

  graph.AddEdgeFactor(1, 2, &potentials.pair);
  graph.Propagate(Kind::kSumProduct, {0, graph_test::kTolerance}, false);  // lays the buffers out again, passes nothing
  ASSERT_EQ(graph.Degree(1), 2);
  EXPECT_EQ(VariableFactors(graph, 1), (std::vector<int>{0, 1}));
  EXPECT_EQ(std::vector<double>(graph.VariableMessage(1, 0), graph.VariableMessage(1, 0) + 2), var1);
  // The earlier messages, in node order: variable 0, variable 1's first,
  // then the edge's two; the new ones come between.
  const std::vector<std::vector<double>> after = AllMessages(graph);
  ASSERT_EQ(after.size(), before.size() + 4);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[4], before[2]);
  EXPECT_EQ(after[5], before[3]);
}

}  // namespace
