// Variables of high degree build their messages from prefix and suffix
// products, which leave the range of a double past about a thousand
// neighbours: the messages must still be the product over the other
// neighbours, and a star is a tree, so the marginals must be exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "graph/FactorGraph.h"
#include "graph/ScaledProduct.h"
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
      EXPECT_NEAR(graph.Marginal(0)[h], exact[h] / total, 1e-12);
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
    // One backward pass: the hub, first in the order, steps last, from the
    // messages its factors sent it in this pass.
    graph_test::Propagate(graph, Kind::kSumProduct, unary, clamped, 1);
    std::vector<std::vector<double>> incoming;
    for (int p = 0; p < graph.Degree(0); ++p) incoming.emplace_back(graph.VariableMessage(0, p), graph.VariableMessage(0, p) + L);
    for (int i = 0; i < leaves; ++i) {
      std::vector<long double> expected(L);
      long double sum = 0.0;
      for (int y = 0; y < L; ++y) {
        expected[y] = graph.Unary(0)[y];
        for (int k = 0; k < leaves; ++k) {
          if (k != i) expected[y] *= incoming[k][y];
        }
        sum += expected[y];
      }
      for (int y = 0; y < L; ++y) {
        const double want = static_cast<double>(expected[y] / sum);
        EXPECT_NEAR(graph.FactorMessage(i, 0)[y], want, 1e-12 * std::fabs(want) + 1e-300);
      }
    }
  }
}

// ln of the sum of exp(v[k]).
double LogSumExp(const std::vector<double>& v) {
  const double top = *std::max_element(v.begin(), v.end());
  double sum = 0.0;
  for (double x : v) sum += std::exp(x - top);
  return top + std::log(sum);
}

std::vector<double> Softmax(const std::vector<double>& v) {
  const double z = LogSumExp(v);
  std::vector<double> p;
  for (double x : v) p.push_back(std::exp(x - z));
  return p;
}

// The exact marginals of every variable of a star around variable 0, and
// the hub's exact max-marginal, computed in logarithms so that no product
// leaves the range of a double.
struct ExactStar {
  std::vector<std::vector<double>> marginal;
  std::vector<double> hub_max;

  ExactStar(int leaves, int L, FactorFunction* pair, const Unary& unary) {
    // lsum[k][c]: ln of the sum over leaf k's labels l of psi(c, l) u_k(l);
    // lmax[k][c]: the same with the largest term in place of the sum.
    std::vector<std::vector<double>> lsum(leaves + 1, std::vector<double>(L));
    std::vector<double> hub(L), best(L);
    for (int c = 0; c < L; ++c) {
      hub[c] = best[c] = std::log(unary[0][c]);
      for (int k = 1; k <= leaves; ++k) {
        std::vector<double> terms;
        for (int l = 0; l < L; ++l) terms.push_back(std::log(pair->GetValue(c, l)) + std::log(unary[k][l]));
        lsum[k][c] = LogSumExp(terms);
        hub[c] += lsum[k][c];
        best[c] += *std::max_element(terms.begin(), terms.end());
      }
    }
    marginal.push_back(Softmax(hub));
    hub_max = Softmax(best);
    for (int k = 1; k <= leaves; ++k) {
      std::vector<double> leaf(L);
      for (int l = 0; l < L; ++l) {
        std::vector<double> terms;
        for (int c = 0; c < L; ++c) terms.push_back(std::log(pair->GetValue(c, l)) + hub[c] - lsum[k][c]);
        leaf[l] = std::log(unary[k][l]) + LogSumExp(terms);
      }
      marginal.push_back(Softmax(leaf));
    }
  }
};

// Weights that make a pair's potential 1 on the diagonal and e^-370 off it:
// a leaf whose unary favours one label sends the hub a message with entries
// near 1e-161, and a few such messages for different labels take every
// product of the hub below the range of a double.
void SharpPotentials(TestPotentials* potentials) {
  const int L = potentials->num_label;
  for (int a = 0; a < L; ++a) {
    for (int b = 0; b < L; ++b) potentials->weights[potentials->pair_index[a * L + b]] = a == b ? 0.0 : -370.0;
  }
}

// A hub's products fall out of the range of a double, from many plain
// messages or from a few sharp ones, on every path of the variable's step
// (2 and 3 labels, any other count, low and high degree): the marginals of
// the hub and of every leaf (whose messages from the hub are products over
// all other leaves) and the hub's max-product beliefs and best label stay exact.
TEST(HighDegreeTest, HubProductsOutOfRangeStayExact) {
  struct Case {
    int L;
    int leaves;
    bool sharp;
  };
  const std::vector<Case> cases = {{2, 5000, false}, {3, 3000, false}, {4, 1500, false},
                                   {2, 8, true},     {4, 8, true},     {3, 9, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.L << " labels, " << c.leaves << " leaves" << (c.sharp ? ", sharp" : ""));
    TestPotentials potentials(c.L, 11u, 0.7);
    Unary unary = graph_test::RandomUnary(c.leaves + 1, c.L, 12u);
    if (c.sharp) {
      SharpPotentials(&potentials);
      for (int k = 1; k <= c.leaves; ++k) {
        for (int y = 0; y < c.L; ++y) unary[k][y] = y == k % c.L ? 1.0 : 1e-300;
      }
    }
    const Shape shape = Star(c.leaves, -1);
    const ExactStar exact(c.leaves, c.L, &potentials.pair, unary);
    FactorGraph graph;
    graph_test::BuildGraph(graph, shape, c.L, &potentials.pair, &potentials.triple);
    graph_test::RunInference(graph, Kind::kSumProduct, unary, false, 10);
    int wrong = 0;  // entries off by more than 1e-10, or not a number
    for (int i = 0; i <= c.leaves; ++i) {
      for (int y = 0; y < c.L; ++y) {
        if (!(std::fabs(graph.Marginal(i)[y] - exact.marginal[i][y]) <= 1e-10)) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << "hub: " << graph.Marginal(0)[0] << " against " << exact.marginal[0][0];
    graph_test::Propagate(graph, Kind::kMaxProduct, unary, false, 10);
    std::vector<double> belief(c.L), products(c.L);
    graph.MaxProductBeliefs(0, belief.data());
    graph.MaxProducts(0, products.data());
    for (int y = 0; y < c.L; ++y) EXPECT_NEAR(belief[y], exact.hub_max[y], 1e-10) << "label " << y;
    EXPECT_EQ(std::max_element(products.begin(), products.end()) - products.begin(),
              std::max_element(exact.hub_max.begin(), exact.hub_max.end()) - exact.hub_max.begin());
  }
}

// Scaling by powers of two rounds as the plain product does, so a scaled
// product of factors whose plain product stays in range is the same double.
TEST(HighDegreeTest, ScaledProductsInRangeMatchThePlainOnesToTheBit) {
  std::vector<double> factors;
  for (int k = 0; k < 60; ++k) factors.push_back(0.3 + 0.011 * k);
  const double starts[] = {1.0, 0.37, 5e20, 3e-200};
  for (double start : starts) {
    double plain[2] = {start, start / 3};
    ScaledProduct scaled[2] = {ScaledProduct(start), ScaledProduct(start / 3)};
    for (double f : factors) {
      for (int y = 0; y < 2; ++y) {
        plain[y] *= f;
        scaled[y].Multiply(f);
      }
    }
    const double sum = plain[0] + plain[1];
    double normalized[2];
    ScaledProduct::Normalize(scaled, 2, normalized);
    EXPECT_EQ(normalized[0], plain[0] / sum) << start;
    EXPECT_EQ(normalized[1], plain[1] / sum) << start;
  }
}

}  // namespace
