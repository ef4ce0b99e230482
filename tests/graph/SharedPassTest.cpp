#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "graph/FactorGraph.h"
#include "graph/WorkTeam.h"
#include "tests/graph/GraphTestUtil.h"

namespace {

using graph_test::Kind;
using graph_test::Shape;

// Graphs large enough for a team to take: nodes (variables and factors)
// well past 20,000.
const int kVars = 12000;

// Preferential attachment with a hub on every tenth node and a triangle on
// every seventh: wide levels, hubs whose products leave the range of a
// double, edges and triangles mixed.
Shape Attachment(unsigned seed) {
  std::mt19937 rng(seed);
  Shape shape;
  shape.num_var = kVars;
  std::vector<int> ends = {0};
  for (int v = 1; v < kVars; ++v) {
    const int a = v % 10 == 0 ? 0 : ends[rng() % ends.size()];
    shape.factors.push_back({v, a});
    ends.push_back(v);
    ends.push_back(a);
    if (v % 7 == 0 && v > 2) shape.factors.push_back({v, v - 1, static_cast<int>(rng() % (v - 1))});
  }
  return shape;
}

// One long path: every level holds a single step, so the passes run on
// one thread between barriers.
Shape Chain() {
  Shape shape;
  shape.num_var = kVars;
  for (int v = 1; v < kVars; ++v) shape.factors.push_back({v - 1, v});
  return shape;
}

// Many small components: few, very wide levels.
Shape Forest(unsigned seed) {
  std::mt19937 rng(seed);
  Shape shape;
  shape.num_var = kVars;
  for (int v = 0; v < kVars; ++v) {
    if (v % 6 != 0) shape.factors.push_back({v, v - 1 - static_cast<int>(rng() % (v % 6))});
  }
  return shape;
}

void MarkKnown(Shape* shape, int num_label, unsigned seed) {
  std::mt19937 rng(seed);
  shape->known.assign(shape->num_var, -1);
  for (int& k : shape->known) {
    if (rng() % 3 == 0) k = static_cast<int>(rng() % num_label);
  }
}

// Everything a run leaves that a caller can read, as bits.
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
  for (int f = 0; f < graph.factor_count(); ++f) {
    for (int t = 0; t < graph.FactorArity(f); ++t) {
      const double* m = graph.FactorMessage(f, t);
      bits.insert(bits.end(), m, m + graph.label_count());
    }
  }
  if (kind == Kind::kSumProduct) {
    const size_t stride = static_cast<size_t>(graph.label_count()) * graph.label_count() * graph.label_count();
    std::vector<double> tables(stride * graph.factor_count(), 0.0);
    graph.FactorMarginals(0, graph.factor_count(), stride, tables.data());
    bits.insert(bits.end(), tables.begin(), tables.end());
  }
  return bits;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The team changes who computes a step, never what it computes: every
// message, marginal, table and pass count is the one-thread run's to the
// bit, for each kind of run, label count and graph shape.
TEST(SharedPassTest, TeamRunsMatchTheSequentialRunToTheBit) {
  struct Case {
    const char* name;
    Shape shape;
  };
  const std::vector<Case> cases = {{"attachment", Attachment(3)}, {"chain", Chain()}, {"forest", Forest(5)}};
  WorkTeam team(4);
  for (int num_label : {2, 3, 5}) {
    graph_test::TestPotentials potentials(num_label, 17, 1.5);
    for (const Case& c : cases) {
      Shape shape = c.shape;
      MarkKnown(&shape, num_label, 9);
      FactorGraph graph;
      graph_test::BuildGraph(graph, shape, num_label, &potentials.pair, &potentials.triple);
      const graph_test::Unary unary = graph_test::RandomUnary(shape.num_var, num_label, 21);
      for (Kind kind : {Kind::kSumProduct, Kind::kMaxProduct}) {
        for (bool clamped : {false, true}) {
          SCOPED_TRACE(std::string(c.name) + " L=" + std::to_string(num_label) +
                       (kind == Kind::kSumProduct ? " sum-product" : " max-product") +
                       (clamped ? " clamped" : " free"));
          graph.SetTeam(nullptr);
          graph_test::RunInference(graph, kind, unary, clamped, 9);
          const std::vector<double> alone = Snapshot(graph, kind);
          graph.SetTeam(&team);
          graph_test::RunInference(graph, kind, unary, clamped, 9);
          EXPECT_TRUE(SameBits(Snapshot(graph, kind), alone));
        }
      }
    }
  }
}

// Each member's writes before a barrier are seen by every member after it.
TEST(SharedPassTest, SyncSeparatesRounds) {
  WorkTeam team(6);
  std::vector<int> seen(team.size(), 0);
  std::vector<int> wrong(team.size(), 0);
  for (int task = 0; task < 3; ++task) {
    team.RunOnAll([&](int member) {
      for (int round = 1; round <= 500; ++round) {
        seen[member] = round;
        team.Sync();
        for (int other = 0; other < team.size(); ++other) wrong[member] += seen[other] != round;
        team.Sync();
      }
    });
  }
  for (int member = 0; member < team.size(); ++member) EXPECT_EQ(wrong[member], 0) << "member " << member;
}

}  // namespace
