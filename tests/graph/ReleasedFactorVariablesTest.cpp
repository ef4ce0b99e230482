#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "graph/FactorGraph.h"
#include "graph/WorkTeam.h"
#include "tests/graph/GraphTestUtil.h"

namespace {

using graph_test::Kind;
using graph_test::Shape;

// Edges first, then triangles every fifth node: blocks of two sizes, and
// past 20,000 nodes, so that a team takes the passes.
Shape Mixed(int num_var, unsigned seed) {
  std::mt19937 rng(seed);
  Shape shape;
  shape.num_var = num_var;
  for (int v = 1; v < num_var; ++v) shape.factors.push_back({v, static_cast<int>(rng() % v)});
  for (int v = 5; v < num_var; v += 5) shape.factors.push_back({v, v - 1, static_cast<int>(rng() % (v - 1))});
  return shape;
}

// Factors holding a variable twice, and a variable no factor holds.
const Shape kRepeated{5, {{0, 0}, {1, 2}, {2, 1, 2}, {3, 3, 3}, {0, 3}}, {}};
// Edges of one size of block only.
const Shape kEdges{6, {{0, 1}, {1, 2}, {3, 2}, {4, 0}, {2, 5}, {5, 1}}, {}};

struct ShapeCase {
  const char* name;
  Shape shape;
};

std::vector<ShapeCase> Shapes() {
  return {{"mixed", Mixed(16000, 3)}, {"repeated", kRepeated}, {"edges", kEdges}};
}

std::vector<int> RandomLabels(int num_var, int num_label, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<int> labels(num_var);
  for (int& label : labels) label = static_cast<int>(rng() % num_label);
  return labels;
}

// Every third variable known, with a label of its own.
void SetLabels(FactorGraph& graph, const std::vector<int>& labels, unsigned seed) {
  std::mt19937 rng(seed);
  for (int i = 0; i < graph.variable_count(); ++i) graph.SetVariableLabel(i, labels[i], rng() % 3 == 0 ? 0 : 1);
}

// What a run leaves that a caller can read, as bits.
std::vector<double> Snapshot(const FactorGraph& graph, Kind kind) {
  std::vector<double> bits = {static_cast<double>(graph.LastPassCount()), graph.LastChange()};
  std::vector<double> products(graph.label_count());
  for (int i = 0; i < graph.variable_count(); ++i) {
    if (kind == Kind::kSumProduct) {
      bits.insert(bits.end(), graph.Marginal(i), graph.Marginal(i) + graph.label_count());
    } else {
      graph.MaxProducts(i, products.data());
      bits.insert(bits.end(), products.begin(), products.end());
    }
  }
  for (int f = 0; f < graph.factor_count(); ++f) {
    for (int t = 0; t < graph.FactorArity(f); ++t) {
      const double* m = graph.FactorMessage(f, t);
      bits.insert(bits.end(), m, m + graph.label_count());
    }
  }
  return bits;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// A graph that released its factors' variables clamps the same variables
// to the same labels, on one thread or a team, also for labels set after
// the release; above 16 labels they live outside the factors' words.
TEST(ReleasedFactorVariablesTest, RunsMatchAKeptGraphToTheBit) {
  WorkTeam team(3);
  for (int num_label : {2, 17}) {
    graph_test::TestPotentials potentials(num_label, 5, 1.0);
    for (const ShapeCase& c : Shapes()) {
      FactorGraph kept, released;
      for (FactorGraph* graph : {&kept, &released}) {
        graph_test::BuildGraph(*graph, c.shape, num_label, &potentials.pair, &potentials.triple);
      }
      ASSERT_TRUE(released.ReleaseFactorVariables());
      const graph_test::Unary unary = graph_test::RandomUnary(c.shape.num_var, num_label, 7);
      for (unsigned labelling : {1u, 2u}) {
        const std::vector<int> labels = RandomLabels(c.shape.num_var, num_label, labelling);
        for (FactorGraph* graph : {&kept, &released}) SetLabels(*graph, labels, labelling);
        for (WorkTeam* runs_on : {static_cast<WorkTeam*>(nullptr), &team}) {
          for (Kind kind : {Kind::kSumProduct, Kind::kMaxProduct}) {
            SCOPED_TRACE(std::string(c.name) + " L=" + std::to_string(num_label) + " labelling " +
                         std::to_string(labelling) + (runs_on != nullptr ? " team" : " alone") +
                         (kind == Kind::kSumProduct ? " sum-product" : " max-product"));
            std::vector<double> bits[2];
            int k = 0;
            for (FactorGraph* graph : {&kept, &released}) {
              graph->SetTeam(runs_on);
              graph_test::RunInference(*graph, kind, unary, true, 6);
              bits[k++] = Snapshot(*graph, kind);
            }
            EXPECT_TRUE(SameBits(bits[0], bits[1]));
          }
        }
      }
    }
  }
}

// The walks over the factors' variables and the edges' labels give what
// the kept graph gives, in factor order, through each way of keeping the
// labels meanwhile (a byte, two bytes, or a copy of the variables), also
// with the labels coded by a team.
TEST(ReleasedFactorVariablesTest, WalksReadTheKeptVariables) {
  WorkTeam team(3);
  for (int num_label : {2, 17, 300}) {
    graph_test::TestPotentials potentials(2, 5, 1.0);
    for (const ShapeCase& c : Shapes()) {
      SCOPED_TRACE(std::string(c.name) + " L=" + std::to_string(num_label));
      FactorGraph kept, released;
      for (FactorGraph* graph : {&kept, &released}) {
        graph_test::BuildGraph(*graph, c.shape, num_label, &potentials.pair, &potentials.triple);
      }
      ASSERT_TRUE(released.ReleaseFactorVariables());
      int edges = 0;
      while (edges < kept.factor_count() && kept.FactorArity(edges) == 2) ++edges;
      const std::vector<int> labels = RandomLabels(c.shape.num_var, num_label, 4);
      std::vector<std::vector<int>> seen[2];
      std::vector<std::tuple<int, int, int>> pairs[2];
      int k = 0;
      for (const FactorGraph* graph : {&kept, &released}) {
        graph->ForEachFactorVariables(graph->factor_count(), [&](int f, const int32_t* vars) {
          seen[k].emplace_back(vars, vars + graph->FactorArity(f));
        });
        graph->ForEachEdgeLabels(edges, labels.data(), [&](int f, int a, int b) { pairs[k].emplace_back(f, a, b); });
        ++k;
      }
      std::vector<std::tuple<int, int, int>> coded_by_team;
      released.SetTeam(&team);
      released.ForEachEdgeLabels(edges, labels.data(), [&](int f, int a, int b) { coded_by_team.emplace_back(f, a, b); });
      released.SetTeam(nullptr);
      EXPECT_EQ(coded_by_team, pairs[0]);
      for (size_t f = 0; f < seen[0].size(); ++f) EXPECT_EQ(seen[0][f], c.shape.factors[f]) << "factor " << f;
      EXPECT_EQ(seen[1], seen[0]);
      EXPECT_EQ(pairs[1], pairs[0]);
      ASSERT_EQ(pairs[0].size(), static_cast<size_t>(edges));
      for (int f = 0; f < edges; ++f) {
        EXPECT_EQ(pairs[0][f], std::make_tuple(f, labels[c.shape.factors[f][0]], labels[c.shape.factors[f][1]]));
      }
    }
  }
}

TEST(ReleasedFactorVariablesTest, AGraphWithUnfilledFactorsKeepsThem) {
  graph_test::TestPotentials potentials(2, 5, 1.0);
  FactorGraph graph;
  graph.InitGraph(3, 2, 2);
  graph.AddEdgeFactor(0, 1, &potentials.pair);
  graph.OrderAndLayOut();
  EXPECT_FALSE(graph.ReleaseFactorVariables());
  EXPECT_EQ(graph.FactorVariables(0), (std::vector<int>{0, 1}));
}

}  // namespace
