// Variables of high degree build their messages from prefix and suffix
// products: the messages must still be the product over the other
// neighbours, and a star is a tree, so the marginals must be exact.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graph/FactorGraph.h"
#include "tests/graph/GraphTestUtil.h"

namespace {

using graph_test::Kind;
using graph_test::Shape;
using graph_test::TestPotentials;
using graph_test::Unary;

Shape Star(int leaves, int hub_label) {
  Shape shape{leaves + 1, {}, std::vector<int>(leaves + 1, -1)};
  for (int k = 1; k <= leaves; ++k) shape.factors.push_back({0, k});
  shape.known[0] = hub_label;
  return shape;
}

TEST(HighDegreeTest, HubMarginalIsExact) {
  const int L = 3;
  for (int leaves : {3, 9, 40, 300}) {
    SCOPED_TRACE(leaves);
    TestPotentials potentials(L, 5u, 0.7);
    const Shape shape = Star(leaves, -1);
    const Unary unary = graph_test::RandomUnary(shape.num_var, L, 6u);
    FactorGraph graph;
    graph_test::BuildGraph(graph, shape, L, &potentials.pair, &potentials.triple);
    graph_test::RunInference(graph, Kind::kSumProduct, unary, false, 10);

    // Exact hub marginal: unary times, for each leaf, the sum over its labels.
    std::vector<double> exact(L);
    double total = 0.0;
    for (int h = 0; h < L; ++h) {
      long double p = unary[0][h];
      for (int k = 1; k <= leaves; ++k) {
        long double s = 0.0;
        for (int l = 0; l < L; ++l) s += potentials.pair.GetValue(h, l) * unary[k][l];
        p *= s;
      }
      exact[h] = static_cast<double>(p);
      total += exact[h];
    }
    for (int h = 0; h < L; ++h) {
      EXPECT_NEAR(graph.var_nodes[0].marginal[h], exact[h] / total, 1e-12);
    }
  }
}

// Every message the hub sends is the normalised product of its unary
// potential and the messages of all its other factors.
TEST(HighDegreeTest, HubMessagesLeaveOutTheirReceiver) {
  const int L = 2;
  const int leaves = 50;
  TestPotentials potentials(L, 8u, 1.5);
  const Unary unary = graph_test::RandomUnary(leaves + 1, L, 9u);
  for (bool clamped : {false, true}) {
    SCOPED_TRACE(clamped);
    // Clamped, the hub is known: its factors send it one-hot messages, so
    // products hold zeros.
    const Shape shape = Star(leaves, clamped ? 1 : -1);
    FactorGraph graph;
    graph_test::BuildGraph(graph, shape, L, &potentials.pair, &potentials.triple);
    graph_test::Propagate(graph, Kind::kSumProduct, unary, clamped, 1);
    const VariableNode& hub = graph.var_nodes[0];
    std::vector<std::vector<double>> incoming;
    for (const double* m : hub.messages) incoming.emplace_back(m, m + L);
    graph.var_nodes[0].BeliefPropagation(&graph.diff_max, clamped);
    for (int i = 0; i < leaves; ++i) {
      std::vector<long double> expected(L);
      long double sum = 0.0;
      for (int y = 0; y < L; ++y) {
        expected[y] = hub.state_factor[y];
        for (int k = 0; k < leaves; ++k) {
          if (k != i) expected[y] *= incoming[k][y];
        }
        sum += expected[y];
      }
      const FactorNode& factor = graph.factor_nodes[i];
      for (int y = 0; y < L; ++y) {
        const double want = static_cast<double>(expected[y] / sum);
        EXPECT_NEAR(factor.messages[0][y], want, 1e-12 * std::fabs(want) + 1e-300);
      }
    }
  }
}

}  // namespace
