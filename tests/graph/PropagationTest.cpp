#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "graph/FactorGraph.h"
#include "tests/graph/GraphTestUtil.h"

namespace {

using graph_test::BestLabel;
using graph_test::CountingFunction;
using graph_test::Kind;
using graph_test::RunInference;
using graph_test::Shape;
using graph_test::TestPotentials;
using graph_test::Unary;

// The exact distribution of a small graph, by enumerating every joint
// labelling: p(y) is proportional to the unary potentials times the factor
// potentials.
struct Exact {
  std::vector<std::vector<double>> var_marginal;
  std::vector<std::vector<double>> factor_marginal;  // flattened in neighbour order
  std::vector<int> best;                             // most probable labelling
  double best_weight = -1.0;
  double second_weight = -1.0;
};

double FactorValue(const std::vector<int>& vars, const std::vector<int>& y, FactorFunction* pair,
                   FactorFunction* triple) {
  if (vars.size() == 2) return pair->GetValue(y[vars[0]], y[vars[1]]);
  return triple->GetValue(y[vars[0]], y[vars[1]], y[vars[2]]);
}

int FactorCode(const std::vector<int>& vars, const std::vector<int>& y, int num_label) {
  int code = 0;
  for (int v : vars) code = code * num_label + y[v];
  return code;
}

Exact Enumerate(const Shape& shape, const Unary& unary, int num_label, FactorFunction* pair,
                FactorFunction* triple) {
  Exact exact;
  exact.var_marginal.assign(shape.num_var, std::vector<double>(num_label, 0.0));
  for (const std::vector<int>& f : shape.factors) {
    exact.factor_marginal.emplace_back(static_cast<int>(std::pow(num_label, f.size())), 0.0);
  }
  std::vector<int> y(shape.num_var, 0);
  double total = 0.0;
  while (true) {
    double w = 1.0;
    for (int i = 0; i < shape.num_var; ++i) w *= unary[i][y[i]];
    for (const std::vector<int>& f : shape.factors) w *= FactorValue(f, y, pair, triple);
    total += w;
    for (int i = 0; i < shape.num_var; ++i) exact.var_marginal[i][y[i]] += w;
    for (size_t f = 0; f < shape.factors.size(); ++f) {
      exact.factor_marginal[f][FactorCode(shape.factors[f], y, num_label)] += w;
    }
    if (w > exact.best_weight) {
      exact.second_weight = exact.best_weight;
      exact.best_weight = w;
      exact.best = y;
    } else if (w > exact.second_weight) {
      exact.second_weight = w;
    }
    int i = 0;
    while (i < shape.num_var && ++y[i] == num_label) y[i++] = 0;
    if (i == shape.num_var) break;
  }
  for (std::vector<double>& row : exact.var_marginal) {
    for (double& p : row) p /= total;
  }
  for (std::vector<double>& table : exact.factor_marginal) {
    for (double& p : table) p /= total;
  }
  return exact;
}

std::vector<double> FactorTable(const FactorGraph& graph, int f) {
  const double* marginal = graph.FactorMarginal(f);
  const int size = static_cast<int>(std::pow(graph.label_count(), graph.FactorArity(f)));
  return std::vector<double>(marginal, marginal + size);
}

const Shape kChain{4, {{0, 1}, {1, 2}, {2, 3}}, {-1, -1, 1, -1}};
const Shape kStar{5, {{0, 1}, {0, 2}, {3, 0}, {0, 4}}, {-1, 0, -1, -1, 1}};
const Shape kTriangleTree{6, {{2, 0, 1}, {1, 3}, {4, 3, 5}}, {1, -1, -1, -1, -1, 0}};

struct TreeCase {
  const char* name;
  const Shape* shape;
};
const TreeCase kTrees[] = {{"Chain", &kChain}, {"Star", &kStar}, {"TriangleTree", &kTriangleTree}};

void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }

class ExactInferenceTest : public ::testing::TestWithParam<std::tuple<TreeCase, int, bool>> {};

// On a tree both propagations are exact: sum-product gives the exact
// marginals of variables and factors, max-sum decodes the most probable
// labelling. Clamped runs are compared with the distribution in which the
// known variables are fixed to their labels.
TEST_P(ExactInferenceTest, MatchesEnumeration) {
  const Shape& shape = *std::get<0>(GetParam()).shape;
  const int L = std::get<1>(GetParam());
  const bool clamped = std::get<2>(GetParam());
  TestPotentials potentials(L, 17u + L, 1.5);
  Unary unary = graph_test::RandomUnary(shape.num_var, L, 29u + L);
  if (clamped) unary = graph_test::ClampUnary(unary, shape);

  FactorGraph graph;
  graph_test::BuildGraph(graph, shape, L, &potentials.pair, &potentials.triple);
  const Exact exact = Enumerate(shape, unary, L, &potentials.pair, &potentials.triple);

  RunInference(graph, Kind::kSumProduct, unary, clamped, 100);
  for (int i = 0; i < shape.num_var; ++i) {
    for (int y = 0; y < L; ++y) {
      EXPECT_NEAR(graph.Marginal(i)[y], exact.var_marginal[i][y], 1e-9)
          << "variable " << i << " label " << y;
    }
  }
  for (size_t f = 0; f < shape.factors.size(); ++f) {
    const std::vector<double> table = FactorTable(graph, static_cast<int>(f));
    ASSERT_EQ(table.size(), exact.factor_marginal[f].size());
    for (size_t k = 0; k < table.size(); ++k) {
      EXPECT_NEAR(table[k], exact.factor_marginal[f][k], 1e-9) << "factor " << f << " entry " << k;
    }
  }
  std::vector<double> first_marginals;
  for (int i = 0; i < shape.num_var; ++i) {
    first_marginals.insert(first_marginals.end(), graph.Marginal(i), graph.Marginal(i) + L);
  }

  ASSERT_LT(exact.second_weight, exact.best_weight * (1 - 1e-9)) << "labelling not unique";
  RunInference(graph, Kind::kMaxProduct, unary, clamped, 100);
  for (int i = 0; i < shape.num_var; ++i) {
    EXPECT_EQ(BestLabel(graph, i), exact.best[i]) << "variable " << i;
  }

  // Nothing of the max-sum run carries into the next sum-product run.
  RunInference(graph, Kind::kSumProduct, unary, clamped, 100);
  for (int i = 0; i < shape.num_var; ++i) {
    for (int y = 0; y < L; ++y)
      EXPECT_EQ(graph.Marginal(i)[y], first_marginals[i * L + y]);
  }
}

// On a tree the first (backward) pass makes every message towards the roots
// exact, the second every other one, and the third changes nothing and ends
// propagation. Every pass makes the same potential calls, so their count
// gives the number of passes.
TEST_P(ExactInferenceTest, TreeStopsAfterThreePasses) {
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
      // A max-sum message can come out the same from the cleared and the final
      // input (the same maximiser for every value), and then the second pass
      // already changes nothing.
      EXPECT_TRUE(all_passes == 3 * one_pass || all_passes == 2 * one_pass)
          << all_passes << " calls, " << one_pass << " per pass";
    }
  }
}

std::string TreeCaseName(const ::testing::TestParamInfo<ExactInferenceTest::ParamType>& info) {
  return std::string(std::get<0>(info.param).name) + "L" + std::to_string(std::get<1>(info.param)) +
         (std::get<2>(info.param) ? "Clamped" : "Free");
}

INSTANTIATE_TEST_SUITE_P(Trees, ExactInferenceTest,
                         ::testing::Combine(::testing::ValuesIn(kTrees), ::testing::Values(2, 3),
                                            ::testing::Bool()),
                         TreeCaseName);

// A pair table that is not symmetric (a triangle over two nodes becomes
// one): each end's message reads the table with its own value in its own
// argument, from the table and value by value alike.
TEST(PropagationTest, AsymmetricPairTableMatchesEnumeration) {
  const int L = 3;
  TestPotentials potentials(L, 71u, 1.5);
  for (int code = 0; code < L * L; ++code) potentials.pair_index[code] = code;
  const Shape shape{4, {{0, 1}, {2, 1}, {2, 3}}, {}};
  const Unary unary = graph_test::RandomUnary(4, L, 72u);
  const Exact exact = Enumerate(shape, unary, L, &potentials.pair, &potentials.triple);
  ASSERT_NE(potentials.pair.GetValue(0, 1), potentials.pair.GetValue(1, 0));
  CountingFunction computed(&potentials.pair);
  for (FactorFunction* pair : {static_cast<FactorFunction*>(&potentials.pair), static_cast<FactorFunction*>(&computed)}) {
    FactorGraph graph;
    graph_test::BuildGraph(graph, shape, L, pair, &potentials.triple);
    RunInference(graph, Kind::kSumProduct, unary, false, 100);
    for (int i = 0; i < shape.num_var; ++i) {
      for (int y = 0; y < L; ++y) EXPECT_NEAR(graph.Marginal(i)[y], exact.var_marginal[i][y], 1e-9);
    }
    for (int f = 0; f < 3; ++f) {
      const std::vector<double> table = FactorTable(graph, f);
      for (int k = 0; k < L * L; ++k) EXPECT_NEAR(table[k], exact.factor_marginal[f][k], 1e-9);
    }
    RunInference(graph, Kind::kMaxProduct, unary, false, 100);
    for (int i = 0; i < shape.num_var; ++i) EXPECT_EQ(BestLabel(graph, i), exact.best[i]);
  }
  EXPECT_GT(computed.calls, 0);
}

// Variable 0 sits on an edge (position 1) and a triangle (position 2); the
// other variables are leaves, so converged messages into variable 0 can be
// written down directly from the leaves' normalised unary potentials.
class ClampTest : public ::testing::Test {
 protected:
  static constexpr int L = 3;
  TestPotentials potentials{L, 41u, 3.0};
  Unary unary = graph_test::RandomUnary(4, L, 42u);
  FactorGraph graph;

  void SetUp() override {
    graph_test::BuildGraph(graph, {4, {{1, 0}, {2, 3, 0}}, {2, -1, -1, -1}}, L, &potentials.pair,
                           &potentials.triple);
  }
  std::vector<double> Leaf(int i) const {
    double sum = unary[i][0] + unary[i][1] + unary[i][2];
    return {unary[i][0] / sum, unary[i][1] / sum, unary[i][2] / sum};
  }
  static double Combine(double acc, double v, Kind kind) {
    return kind == Kind::kMaxProduct ? std::max(acc, v) : acc + v;
  }
  static std::vector<double> Normalized(std::vector<double> m) {
    double sum = m[0] + m[1] + m[2];
    for (double& v : m) v /= sum;
    return m;
  }
  std::vector<double> EdgeMessage(Kind kind) {
    const std::vector<double> from = Leaf(1);
    std::vector<double> m(L, 0.0);
    for (int y = 0; y < L; ++y) {
      for (int a = 0; a < L; ++a)
        m[y] = Combine(m[y], potentials.pair.GetValue(y, a) * from[a], kind);
    }
    return Normalized(m);
  }
  std::vector<double> TriangleMessage(Kind kind) {
    const std::vector<double> first = Leaf(2);
    const std::vector<double> second = Leaf(3);
    std::vector<double> m(L, 0.0);
    for (int y = 0; y < L; ++y) {
      for (int a = 0; a < L; ++a) {
        for (int b = 0; b < L; ++b) {
          m[y] = Combine(m[y], potentials.triple.GetValue(a, b, y) * first[a] * second[b], kind);
        }
      }
    }
    return Normalized(m);
  }
};

// A known variable receives the one-hot message at its label from every
// factor when the graph is conditioned, whatever the potentials; otherwise,
// or when it is hidden, it receives ordinary messages. The cases run one
// after another on one graph, so each also shows that a run sees the label
// and kind set since the last one.
TEST_F(ClampTest, KnownVariableReceivesOneHotOnlyWhenConditioned) {
  struct Case {
    int label_kind;
    int label;
    bool conditioned;
    bool one_hot;
  };
  const Case cases[] = {
      {0, 2, true, true}, {0, 2, false, false}, {1, 2, true, false}, {0, 1, true, true}};
  for (Kind kind : {Kind::kSumProduct, Kind::kMaxProduct}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (kind == Kind::kMaxProduct ? "max" : "sum") << " kind "
                                      << c.label_kind << " label " << c.label << " conditioned "
                                      << c.conditioned);
      graph.SetVariableLabel(0, c.label, c.label_kind);
      RunInference(graph, kind, unary, c.conditioned, 20);
      const std::vector<double> ordinary[2] = {EdgeMessage(kind), TriangleMessage(kind)};
      for (int k = 0; k < 2; ++k) {
        for (int y = 0; y < L; ++y) {
          if (c.one_hot) {
            EXPECT_EQ(graph.VariableMessage(0, k)[y], y == c.label ? 1.0 : 0.0);
          } else {
            EXPECT_NEAR(graph.VariableMessage(0, k)[y], ordinary[k][y], 1e-12);
          }
        }
      }
      if (!c.one_hot) continue;
      // What the known variable sends on is one-hot too, so the hidden end of
      // the edge sees the potential at the known label alone.
      std::vector<double> expected(L);
      for (int y = 0; y < L; ++y) expected[y] = potentials.pair.GetValue(y, c.label);
      expected = Normalized(expected);
      for (int y = 0; y < L; ++y)
        EXPECT_NEAR(graph.VariableMessage(1, 0)[y], expected[y], 1e-12);
    }
  }
}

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

// No pass at all: the messages keep their cleared 1/L and the marginals are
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
// is already final, the one into variable 2 was built from the cleared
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

// All potentials 1 and uniform unary potentials: every message stays 1/L, so
// the first pass changes nothing and is the only one.
TEST(PropagationTest, UniformInputsStopAfterOnePass) {
  TestPotentials potentials(3, 1u, 1.0);
  for (double& w : potentials.weights) w = 0.0;
  const Shape& shape = kTriangleTree;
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

  // In max-sum no not-a-number candidate beats the -1e200 start, so the
  // factor sends that start for every value, which normalises to uniform.
  RunInference(graph, Kind::kMaxProduct, {{0.0, 0.0}, {0.4, 0.6}}, false, 100);
  EXPECT_TRUE(std::isnan(graph.FactorMessage(0, 0)[0]));
  EXPECT_EQ(graph.VariableMessage(1, 0)[0], 0.5);
  EXPECT_EQ(graph.VariableMessage(1, 0)[1], 0.5);
}

}  // namespace
