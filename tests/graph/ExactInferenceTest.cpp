#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "graph/FactorGraph.h"
#include "tests/graph/GraphTestUtil.h"

// What propagation computes: on trees, the exact marginals and the most
// probable labelling, clamped or free; and the messages a known variable
// receives in a clamped run.
namespace {

using graph_test::BestLabel;
using graph_test::CountingFunction;
using graph_test::Kind;
using graph_test::RunInference;
using graph_test::Shape;
using graph_test::TestPotentials;
using graph_test::TreeParam;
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

class ExactInferenceTest : public ::testing::TestWithParam<TreeParam> {};

// On a tree both propagations are exact: sum-product gives the exact
// marginals of variables and factors, max-product decodes the most probable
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

  // Nothing of the max-product run carries into the next sum-product run.
  RunInference(graph, Kind::kSumProduct, unary, clamped, 100);
  for (int i = 0; i < shape.num_var; ++i) {
    for (int y = 0; y < L; ++y)
      EXPECT_EQ(graph.Marginal(i)[y], first_marginals[i * L + y]);
  }
}

INSTANTIATE_TEST_SUITE_P(Trees, ExactInferenceTest, graph_test::TreeParams(), graph_test::TreeParamName);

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
// factor when the run is clamped, whatever the potentials; otherwise,
// or when it is hidden, it receives ordinary messages. The cases run one
// after another on one graph, so each also shows that a run sees the label
// and kind set since the last one.
TEST_F(ClampTest, KnownVariableReceivesOneHotOnlyWhenClamped) {
  struct Case {
    int label_kind;
    int label;
    bool clamped;
    bool one_hot;
  };
  const Case cases[] = {
      {0, 2, true, true}, {0, 2, false, false}, {1, 2, true, false}, {0, 1, true, true}};
  for (Kind kind : {Kind::kSumProduct, Kind::kMaxProduct}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (kind == Kind::kMaxProduct ? "max" : "sum") << " kind "
                                      << c.label_kind << " label " << c.label << " clamped "
                                      << c.clamped);
      graph.SetVariableLabel(0, c.label, c.label_kind);
      RunInference(graph, kind, unary, c.clamped, 20);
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

}  // namespace
