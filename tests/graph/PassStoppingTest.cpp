#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "graph/FactorGraph.h"
#include "tests/graph/GraphTestUtil.h"

// When a run of propagation stops: after the pass that changes no message
// entry by the tolerance, or at its bound of passes, whichever comes first.
namespace {

using graph_test::CountingFunction;
using graph_test::Kind;
using graph_test::RunInference;
using graph_test::Shape;
using graph_test::TestPotentials;
using graph_test::TreeParam;
using graph_test::Unary;

class TreePassTest : public ::testing::TestWithParam<TreeParam> {};

// On a tree the first (backward) pass makes every message towards the roots
// exact, the second every other one, and the third changes nothing and ends
// propagation. Every pass makes the same potential calls, so their count
// gives the number of passes.
TEST_P(TreePassTest, TreeStopsAfterThreePasses) {
  const Shape& shape = *std::get<0>(GetParam()).shape;
  const int L = std::get<1>(GetParam());
  const bool clamped = std::get<2>(GetParam());
  TestPotentials potentials(L, 5u + L, 1.5);
  Unary unary = graph_test::RandomUnary(shape.num_var, L, 7u + L);
  if (clamped) unary = graph_test::ClampUnary(unary, shape);

  for (Kind kind : {Kind::kSumProduct, Kind::kMaxProduct}) {
    auto calls_for = [&](int max_iter) {
      CountingFunction pair(&potentials.pair);
      CountingFunction triple(&potentials.triple);
      FactorGraph graph;
      graph_test::BuildGraph(graph, shape, L, &pair, &triple);
      graph_test::Propagate(graph, kind, unary, clamped, max_iter);
      return pair.calls + triple.calls;
    };
    const long one_pass = calls_for(1);
    ASSERT_GT(one_pass, 0);
    const long all_passes = calls_for(100);
    if (kind == Kind::kSumProduct) {
      EXPECT_EQ(all_passes, 3 * one_pass);
    } else {
      // A max-product message can come out the same from the reset and the
      // final input (the same maximiser for every value), and then the second
      // pass already changes nothing.
      EXPECT_TRUE(all_passes == 3 * one_pass || all_passes == 2 * one_pass)
          << all_passes << " calls, " << one_pass << " per pass";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Trees, TreePassTest, graph_test::TreeParams(), graph_test::TreeParamName);

// Chain 0 - f0 - 1 - f1 - 2, ordered 0, f0, 1, f1, 2.
class PassTest : public ::testing::Test {
 protected:
  static constexpr int L = 3;
  TestPotentials potentials{L, 51u, 1.5};
  Unary unary = graph_test::RandomUnary(3, L, 52u);
  FactorGraph graph;

  void SetUp() override {
    graph_test::BuildGraph(graph, {3, {{0, 1}, {1, 2}}, {}}, L, &potentials.pair,
                           &potentials.triple);
  }
  std::vector<std::vector<double>> VariableMessages() {
    std::vector<std::vector<double>> all;
    for (int i = 0; i < 3; ++i) {
      for (int p = 0; p < graph.Degree(i); ++p) all.emplace_back(graph.VariableMessage(i, p), graph.VariableMessage(i, p) + L);
    }
    return all;
  }
};

// No pass at all: the messages keep their reset 1/L and the marginals are
// the normalised unary potentials.
TEST_F(PassTest, NoPassForMaxIterZeroOrLess) {
  for (int max_iter : {0, -3}) {
    for (Kind kind : {Kind::kSumProduct, Kind::kMaxProduct}) {
      RunInference(graph, kind, unary, false, max_iter);
      for (const std::vector<double>& m : VariableMessages()) {
        for (double v : m) EXPECT_EQ(v, 1.0 / L);
      }
      if (kind == Kind::kMaxProduct) continue;
      for (int i = 0; i < 3; ++i) {
        const double sum = unary[i][0] + unary[i][1] + unary[i][2];
        for (int y = 0; y < L; ++y)
          EXPECT_NEAR(graph.Marginal(i)[y], unary[i][y] / sum, 1e-15);
      }
    }
  }
}

// One pass walks the order backward: the message into variable 0, the root,
// is already final, the one into variable 2 was built from the reset
// message of variable 1 and is not. Two passes finish the chain.
TEST_F(PassTest, OneBackwardPassForMaxIterOne) {
  RunInference(graph, Kind::kSumProduct, unary, false, 100);
  EXPECT_EQ(graph.LastPassCount(), 3);  // a tree: the third pass changes nothing
  const std::vector<std::vector<double>> final_messages = VariableMessages();
  RunInference(graph, Kind::kSumProduct, unary, false, 1);
  EXPECT_EQ(graph.LastPassCount(), 1);
  const std::vector<std::vector<double>> one_pass = VariableMessages();
  for (int y = 0; y < L; ++y) EXPECT_DOUBLE_EQ(one_pass.front()[y], final_messages.front()[y]);
  double change = 0.0;
  for (int y = 0; y < L; ++y)
    change = std::max(change, std::fabs(one_pass.back()[y] - final_messages.back()[y]));
  EXPECT_GT(change, 1e-6);
  RunInference(graph, Kind::kSumProduct, unary, false, 2);
  EXPECT_EQ(VariableMessages(), final_messages);
  // Both short runs ended at their bound: the second pass still changed
  // messages, so only the third would have told that they settled.
  EXPECT_EQ(graph.runs(), 3);
  EXPECT_EQ(graph.unconverged_runs(), 2);
}

// The tolerance is the run's own. The chain settles in three passes at the
// usual one; a normalised entry never changes by 2, so that tolerance ends
// a run after its first pass, settled; a change below 0 never comes, so
// that one keeps a run going to its bound, unsettled, though the messages
// stopped moving after the second pass.
TEST_F(PassTest, ToleranceEndsTheRun) {
  RunInference(graph, Kind::kSumProduct, unary, false, 100);
  const std::vector<std::vector<double>> final_messages = VariableMessages();
  struct Case {
    double tolerance;
    int passes;
    bool settled;
  };
  const Case cases[] = {{graph_test::kTolerance, 3, true}, {2.0, 1, true}, {0.0, 7, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tolerance);
    const long long unsettled = graph.unconverged_runs();
    graph_test::Propagate(graph, Kind::kSumProduct, unary, false, 7, c.tolerance);
    EXPECT_EQ(graph.LastPassCount(), c.passes);
    EXPECT_EQ(graph.unconverged_runs() - unsettled, c.settled ? 0 : 1);
    if (c.passes > 1) {
      EXPECT_EQ(VariableMessages(), final_messages);
    }
  }
}

// All potentials 1 and uniform unary potentials: every message stays 1/L, so
// the first pass changes nothing and is the only one.
TEST(PropagationTest, UniformInputsStopAfterOnePass) {
  TestPotentials potentials(3, 1u, 1.0);
  for (double& w : potentials.weights) w = 0.0;
  const Shape& shape = graph_test::kTriangleTree;
  const Unary unary(shape.num_var, std::vector<double>(3, 0.25));
  for (Kind kind : {Kind::kSumProduct, Kind::kMaxProduct}) {
    long calls[2];
    for (int run = 0; run < 2; ++run) {
      CountingFunction pair(&potentials.pair);
      CountingFunction triple(&potentials.triple);
      FactorGraph graph;
      graph_test::BuildGraph(graph, shape, 3, &pair, &triple);
      graph_test::Propagate(graph, kind, unary, false, run == 0 ? 1 : 100);
      calls[run] = pair.calls + triple.calls;
      EXPECT_LT(graph.LastChange(), 1e-6);
    }
    EXPECT_EQ(calls[1], calls[0]);
  }
}

// Without factors no message moves: diff_max stays 0 and each marginal is
// the variable's normalised unary potential.
TEST(PropagationTest, GraphWithoutFactors) {
  FactorGraph graph;
  graph.InitGraph(2, 0, 2);
  graph.OrderAndLayOut();
  RunInference(graph, Kind::kSumProduct, {{1.0, 3.0}, {0.5, 0.5}}, false, 10);
  EXPECT_EQ(graph.LastChange(), 0.0);
  EXPECT_EQ(graph.Marginal(0)[1], 0.75);
  EXPECT_EQ(graph.Marginal(1)[0], 0.5);
}

// A variable whose unary potentials are all 0 divides 0 by 0: not-a-number
// spreads to every sum-product marginal, and propagation still ends.
TEST(PropagationTest, ZeroStateFactorGivesNotANumber) {
  TestPotentials potentials(2, 61u, 1.0);
  FactorGraph graph;
  graph_test::BuildGraph(graph, {2, {{0, 1}}, {}}, 2, &potentials.pair, &potentials.triple);
  RunInference(graph, Kind::kSumProduct, {{0.0, 0.0}, {0.4, 0.6}}, false, 100);
  EXPECT_FALSE(std::isnan(graph.LastChange()));
  for (int i = 0; i < 2; ++i) {
    for (int y = 0; y < 2; ++y) EXPECT_TRUE(std::isnan(graph.Marginal(i)[y]));
  }
  EXPECT_TRUE(std::isnan(graph.FactorMarginal(0)[1]));

  // In max-product no not-a-number candidate beats the -1e200 start, so the
  // factor sends that start for every value, which normalises to uniform.
  RunInference(graph, Kind::kMaxProduct, {{0.0, 0.0}, {0.4, 0.6}}, false, 100);
  EXPECT_TRUE(std::isnan(graph.FactorMessage(0, 0)[0]));
  EXPECT_EQ(graph.VariableMessage(1, 0)[0], 0.5);
  EXPECT_EQ(graph.VariableMessage(1, 0)[1], 0.5);
}

}  // namespace
