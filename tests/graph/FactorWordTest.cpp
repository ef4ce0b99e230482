// What the layout keeps of each factor (its arity, where its variables
// deliver, its function and the labels it clamps to) in one word, the
// blocks it derives instead of storing where all factors have one arity,
// and the topology's narrow records that widen when a triangle or many
// functions come: every width propagates as it should.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "graph/FactorGraph.h"
#include "tests/graph/GraphTestUtil.h"

namespace {

using graph_test::Kind;
using graph_test::TestPotentials;

// More functions than the word has room for, and than the topology keeps
// in 16 bits: on a chain whose every edge has a potential of its own,
// propagation gives the exact marginals, which a forward and a backward
// sweep along the chain compute here.
TEST(FactorWordTest, ManyFunctionsGiveExactMarginals) {
  const int L = 2;
  const int num_var = 70000;  // an edge each beyond 65536 functions
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  const std::vector<int> index = {0, 1, 2, 3};
  std::vector<std::vector<double>> weights(num_var - 1, std::vector<double>(4));
  std::vector<std::unique_ptr<graph_test::IndexedPotential>> own;
  for (auto& w : weights) {
    for (double& v : w) v = dist(rng);
    own.push_back(std::make_unique<graph_test::IndexedPotential>(L, w.data(), &index));
  }
  const graph_test::Unary unary = graph_test::RandomUnary(num_var, L, 9u);
  FactorGraph graph;
  graph.InitGraph(num_var, num_var - 1, L);
  for (int i = 0; i < num_var; ++i) graph.SetVariableLabel(i, 0, 1);
  for (int k = 0; k + 1 < num_var; ++k) graph.AddEdgeFactor(k, k + 1, own[k].get());
  graph.OrderAndLayOut();
  graph_test::RunInference(graph, Kind::kSumProduct, unary, false, 5);

  // forward[i]: the distribution of variable i given the unaries up to it,
  // backward[i] the same from the other end, each normalised.
  auto psi = [&](int k, int a, int b) { return own[k]->GetValue(a, b); };
  std::vector<std::vector<double>> forward(num_var, std::vector<double>(L)), backward = forward;
  forward[0] = unary[0];
  for (int i = 1; i < num_var; ++i) {
    for (int b = 0; b < L; ++b) {
      double s = 0.0;
      for (int a = 0; a < L; ++a) s += forward[i - 1][a] * psi(i - 1, a, b);
      forward[i][b] = s * unary[i][b];
    }
    const double z = forward[i][0] + forward[i][1];
    for (double& v : forward[i]) v /= z;
  }
  backward[num_var - 1] = {1.0, 1.0};
  for (int i = num_var - 2; i >= 0; --i) {
    for (int a = 0; a < L; ++a) {
      double s = 0.0;
      for (int b = 0; b < L; ++b) s += backward[i + 1][b] * unary[i + 1][b] * psi(i, a, b);
      backward[i][a] = s;
    }
    const double z = backward[i][0] + backward[i][1];
    for (double& v : backward[i]) v /= z;
  }
  for (int i = 0; i < num_var; ++i) {
    const double p0 = forward[i][0] * backward[i][0];
    const double p1 = forward[i][1] * backward[i][1];
    EXPECT_NEAR(graph.Marginal(i)[0], p0 / (p0 + p1), 1e-9) << "variable " << i;
  }
}

// A clamped run sends each known variable the one-hot message at its label,
// for labels that fit the word (up to 15) and for those beside it, on edges
// and on triangles, whose blocks are derived when all factors are of one
// kind.
TEST(FactorWordTest, KnownLabelsOfEveryWidthAreSent) {
  const std::vector<std::vector<std::vector<int>>> shapes = {
      {{0, 1}, {1, 2}, {3, 1}, {2, 4}},      // edges only
      {{0, 1, 2}, {2, 3, 4}, {4, 1, 5}},     // triangles only
      {{0, 1}, {1, 2, 3}, {3, 4}, {5, 4}},   // both
  };
  for (int L : {4, 16, 17, 40}) {
    TestPotentials potentials(L, 11u + L, 1.0);
    for (const auto& factors : shapes) {
      SCOPED_TRACE("L " + std::to_string(L) + ", factors " + std::to_string(factors.size()));
      int num_var = 0;
      for (const auto& f : factors) {
        for (int v : f) num_var = std::max(num_var, v + 1);
      }
      FactorGraph graph;
      graph.InitGraph(num_var, static_cast<int>(factors.size()), L);
      // Every other variable known, at the labels at the ends of the range.
      std::vector<int> known(num_var, -1);
      for (int i = 0; i < num_var; i += 2) known[i] = i % 4 == 0 ? L - 1 : L / 2;
      for (int i = 0; i < num_var; ++i) graph.SetVariableLabel(i, known[i] < 0 ? 0 : known[i], known[i] < 0 ? 1 : 0);
      for (const auto& f : factors) {
        if (f.size() == 2) graph.AddEdgeFactor(f[0], f[1], &potentials.pair);
        if (f.size() == 3) graph.AddTriangleFactor(f[0], f[1], f[2], &potentials.triple);
      }
      graph.OrderAndLayOut();
      graph_test::Propagate(graph, Kind::kSumProduct, graph_test::RandomUnary(num_var, L, 3u), true, 5);
      for (int i = 0; i < num_var; ++i) {
        for (int p = 0; p < graph.Degree(i); ++p) {
          const double* m = graph.VariableMessage(i, p);
          double sum = 0.0;
          for (int y = 0; y < L; ++y) sum += m[y];
          EXPECT_NEAR(sum, 1.0, 1e-12) << "variable " << i << " position " << p;
          if (known[i] < 0) continue;
          for (int y = 0; y < L; ++y) EXPECT_EQ(m[y], y == known[i] ? 1.0 : 0.0) << "variable " << i << " label " << y;
        }
      }
    }
  }
}

}  // namespace
