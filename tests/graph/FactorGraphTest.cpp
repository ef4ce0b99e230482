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
static_assert(!std::is_copy_constructible_v<VariableNode> &&
              !std::is_copy_constructible_v<FactorNode>);

std::vector<int> OrderIds(const FactorGraph& graph) {
  std::vector<int> ids;
  for (int k = 0; k < graph.num_node; ++k) ids.push_back(graph.propagate_order[k]->id);
  return ids;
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
      if (f.size() == 2) graph.AddEdge(f[0], f[1], &potentials.pair);
      if (f.size() == 3) graph.AddTriangle(f[0], f[1], f[2], &potentials.triple);
    }
    graph.GenPropagateOrder();
    EXPECT_EQ(OrderIds(graph), c.order);
    graph.GenPropagateOrder();  // a second order replaces the first
    EXPECT_EQ(OrderIds(graph), c.order);
  }
}

TEST(FactorGraphTest, BuildsNodesAndNeighbours) {
  TestPotentials potentials(3, 1u, 1.0);
  FactorGraph graph;
  graph.InitGraph(7, 1, 2);  // the second InitGraph starts over
  graph.AddEdge(0, 1, &potentials.pair);
  graph.InitGraph(3, 2, 3);
  EXPECT_FALSE(graph.conditioned);
  EXPECT_EQ(graph.num_node, 5);
  EXPECT_EQ(graph.factor_cnt, 0);
  graph.AddEdge(2, 0, &potentials.pair);
  graph.AddTriangle(1, 2, 0, &potentials.triple);
  graph.AddEdge(0, 1, &potentials.pair);  // beyond num_factor: ignored
  EXPECT_EQ(graph.factor_cnt, 2);

  for (int id = 0; id < graph.num_node; ++id) {
    EXPECT_EQ(graph.all_nodes[id]->id, id);
    EXPECT_EQ(graph.all_nodes[id]->num_label, 3);
  }
  EXPECT_EQ(graph.all_nodes[0], &graph.var_nodes[0]);
  EXPECT_EQ(graph.all_nodes[3], &graph.factor_nodes[0]);

  const FactorNode& edge = graph.factor_nodes[0];
  const FactorNode& triangle = graph.factor_nodes[1];
  EXPECT_EQ(edge.func, &potentials.pair);
  EXPECT_EQ(triangle.func, &potentials.triple);
  EXPECT_EQ(edge.neighbors, (std::vector<Node*>{&graph.var_nodes[2], &graph.var_nodes[0]}));
  EXPECT_EQ(triangle.neighbors,
            (std::vector<Node*>{&graph.var_nodes[1], &graph.var_nodes[2], &graph.var_nodes[0]}));
  EXPECT_EQ(triangle.neighbor_pos, (std::map<int, int>{{0, 2}, {1, 0}, {2, 1}}));
  const VariableNode& var0 = graph.var_nodes[0];
  EXPECT_EQ(var0.neighbors, (std::vector<Node*>{&graph.factor_nodes[0], &graph.factor_nodes[1]}));
  EXPECT_EQ(var0.neighbor_pos, (std::map<int, int>{{3, 0}, {4, 1}}));
  EXPECT_EQ(var0.messages.size(), 2u);
  EXPECT_EQ(graph.var_nodes[1].neighbors.size(), 1u);

  graph.Clean();
  EXPECT_EQ(graph.num_node, 0);
  EXPECT_EQ(graph.var_nodes, nullptr);
  EXPECT_EQ(graph.propagate_order, nullptr);
}

// An edge whose two ends are one variable: both sides list each other twice,
// with two buffers, but the first position wins in neighbor_pos, so both
// deliveries land in the first buffer and the second keeps its cleared value.
TEST(FactorGraphTest, SelfLoopEdgeFillsOnlyTheFirstBuffer) {
  TestPotentials potentials(2, 3u, 1.0);
  FactorGraph graph;
  graph.InitGraph(1, 1, 2);
  graph.AddEdge(0, 0, &potentials.pair);
  graph.GenPropagateOrder();
  const VariableNode& var = graph.var_nodes[0];
  const FactorNode& factor = graph.factor_nodes[0];
  ASSERT_EQ(var.messages.size(), 2u);
  ASSERT_EQ(factor.messages.size(), 2u);
  EXPECT_EQ(var.neighbor_pos, (std::map<int, int>{{1, 0}}));
  EXPECT_EQ(factor.neighbor_pos, (std::map<int, int>{{0, 0}}));

  RunInference(graph, Kind::kSumProduct, {{0.3, 0.7}}, false, 10);
  for (const Node* node : {static_cast<const Node*>(&var), static_cast<const Node*>(&factor)}) {
    EXPECT_NE(node->messages[0][0], 0.5);
    EXPECT_EQ(node->messages[1][0], 0.5);
    EXPECT_EQ(node->messages[1][1], 0.5);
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
  partial.AddEdge(0, 1, &potentials.pair);
  partial.AddEdge(1, 2, &potentials.pair);
  partial.GenPropagateOrder();

  for (Kind kind : {Kind::kSumProduct, Kind::kMaxSum}) {
    RunInference(full, kind, unary, false, 50);
    RunInference(partial, kind, unary, false, 50);
    for (int i = 0; i < 3; ++i) {
      for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(partial.var_nodes[i].messages[0][y], full.var_nodes[i].messages[0][y]);
        if (kind == Kind::kSumProduct) {
          EXPECT_EQ(partial.var_nodes[i].marginal[y], full.var_nodes[i].marginal[y]);
        }
      }
    }
  }
  for (int f = 2; f < 4; ++f) {
    EXPECT_TRUE(partial.factor_nodes[f].neighbors.empty());
    EXPECT_EQ(partial.factor_nodes[f].pair_marginal, nullptr);
    EXPECT_EQ(partial.factor_nodes[f].triple_marginal, nullptr);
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
  for (bool conditioned : {false, true}) {
    SCOPED_TRACE(conditioned);
    FactorGraph kept;
    FactorGraph moved;
    graph_test::BuildGraph(kept, shape, L, &potentials.pair, &potentials.triple);
    graph_test::BuildGraph(moved, shape, L, &potentials.pair, &potentials.triple);
    graph_test::Propagate(kept, Kind::kSumProduct, unary, conditioned, 1);
    graph_test::Propagate(moved, Kind::kSumProduct, unary, conditioned, 1);
    moved.GenPropagateOrder();
    kept.BeliefPropagation(7);
    moved.BeliefPropagation(7);
    for (int k = 0; k < kept.num_node; ++k) {
      const Node* a = kept.all_nodes[k];
      const Node* b = moved.all_nodes[k];
      ASSERT_EQ(a->messages.size(), b->messages.size());
      for (size_t p = 0; p < a->messages.size(); ++p) {
        for (int y = 0; y < L; ++y) EXPECT_EQ(a->messages[p][y], b->messages[p][y]) << k << " " << p;
      }
    }
  }
}

// A factor linked after the graph is ordered: the nodes it touches get more
// buffers, their earlier buffers keep what they hold, and the lists that
// lived in the graph's storage grow again.
TEST(FactorGraphTest, LinkAfterOrderingKeepsEarlierMessages) {
  TestPotentials potentials(2, 31u, 1.0);
  FactorGraph graph;
  graph.InitGraph(3, 2, 2);
  graph.AddEdge(0, 1, &potentials.pair);
  graph.GenPropagateOrder();
  graph_test::Propagate(graph, Kind::kSumProduct, graph_test::RandomUnary(3, 2, 32u), false, 1);
  // A node's buffers lie side by side: the edge's two are four doubles.
  auto buffers = [](const Node& node, int n) { return std::vector<double>(node.messages[0], node.messages[0] + n); };
  const std::vector<double> var1 = buffers(graph.var_nodes[1], 2);
  const std::vector<double> edge = buffers(graph.factor_nodes[0], 4);
  EXPECT_NE(var1[0], 0.5);

  graph.AddEdge(1, 2, &potentials.pair);
  graph.BeliefPropagation(0);  // lays the buffers out again, passes nothing
  const VariableNode& middle = graph.var_nodes[1];
  ASSERT_EQ(middle.messages.size(), 2u);
  EXPECT_EQ(middle.neighbors, (std::vector<Node*>{&graph.factor_nodes[0], &graph.factor_nodes[1]}));
  EXPECT_EQ(buffers(middle, 2), var1);
  EXPECT_EQ(buffers(graph.factor_nodes[0], 4), edge);
}

}  // namespace
