#ifndef LANTHIX_TESTS_GRAPH_GRAPHTESTUTIL_H
#define LANTHIX_TESTS_GRAPH_GRAPHTESTUTIL_H

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "graph/FactorFunction.h"
#include "graph/FactorGraph.h"

namespace graph_test {

// exp of a weight found through a map from label code to weight, read at
// every call, as the model's potentials read theirs: a change of the
// weights or of the map is seen by the next run. A code past the map reads
// the first weight. Its table is built afresh whenever a graph asks.
class IndexedPotential final : public FactorFunction {
 public:
  IndexedPotential(int num_label, const double* weights, const std::vector<int>* index)
      : num_label_(num_label), weights_(weights), index_(index) {}

  double GetValue(int y1, int y2) override { return std::exp(GetLogValue(y1, y2)); }
  double GetValue(int y1, int y2, int y3) override { return std::exp(GetLogValue(y1, y2, y3)); }
  double GetLogValue(int y1, int y2) override { return Weight(y1 * num_label_ + y2); }
  double GetLogValue(int y1, int y2, int y3) override {
    return Weight((y1 * num_label_ + y2) * num_label_ + y3);
  }
  PotentialTable CurrentTable() override {
    table_.resize(index_->size());
    for (size_t code = 0; code < table_.size(); ++code) table_[code] = std::exp(weights_[(*index_)[code]]);
    return {table_.data(), static_cast<int>(table_.size())};
  }

 private:
  double Weight(int code) const {
    const bool listed = code >= 0 && code < static_cast<int>(index_->size());
    return weights_[listed ? (*index_)[code] : 0];
  }

  int num_label_;
  const double* weights_;
  const std::vector<int>* index_;
  std::vector<double> table_;
};

// A weight block and label-code maps laid out as the model lays them out:
// the pairwise codes of (a, b) and (b, a) share one weight, every triangle
// code has its own.
class TestPotentials {
 public:
  int num_label;
  std::vector<double> weights;
  std::vector<int> pair_index;
  std::vector<int> triple_index;
  IndexedPotential pair;
  IndexedPotential triple;

  TestPotentials(int num_label, unsigned seed, double scale)
      : num_label(num_label),
        weights(PairCount(num_label) + num_label * num_label * num_label),
        pair(num_label, weights.data(), &pair_index),
        triple(num_label, weights.data() + PairCount(num_label), &triple_index) {
    pair_index.assign(num_label * num_label, 0);
    triple_index.resize(num_label * num_label * num_label);
    int offset = 0;
    for (int a = 0; a < num_label; ++a) {
      for (int b = a; b < num_label; ++b) {
        pair_index[a * num_label + b] = offset;
        pair_index[b * num_label + a] = offset;
        ++offset;
      }
    }
    for (int code = 0; code < num_label * num_label * num_label; ++code) triple_index[code] = code;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-scale, scale);
    for (double& w : weights) w = dist(rng);
  }

  static int PairCount(int num_label) { return num_label * (num_label + 1) / 2; }
};

// Forwards to another potential and counts the calls: propagation makes the
// same number of calls in every pass, so the count tells how many ran.
class CountingFunction : public FactorFunction {
 public:
  FactorFunction* inner;
  long calls = 0;

  explicit CountingFunction(FactorFunction* inner) : inner(inner) {}
  double GetValue(int y1, int y2) override {
    ++calls;
    return inner->GetValue(y1, y2);
  }
  double GetValue(int y1, int y2, int y3) override {
    ++calls;
    return inner->GetValue(y1, y2, y3);
  }
};

// A sample-like description: factors as lists of 2 (edge) or 3 (triangle)
// variables, added in list order; known[i] is the label of a known variable
// or -1 for a hidden one.
struct Shape {
  int num_var;
  std::vector<std::vector<int>> factors;
  std::vector<int> known;
};

using Unary = std::vector<std::vector<double>>;

// Small trees, on which propagation is exact: edges only, a hub, and
// triangles.
inline const Shape kChain{4, {{0, 1}, {1, 2}, {2, 3}}, {-1, -1, 1, -1}};
inline const Shape kStar{5, {{0, 1}, {0, 2}, {3, 0}, {0, 4}}, {-1, 0, -1, -1, 1}};
inline const Shape kTriangleTree{6, {{2, 0, 1}, {1, 3}, {4, 3, 5}}, {1, -1, -1, -1, -1, 0}};

struct TreeCase {
  const char* name;
  const Shape* shape;
};
inline const TreeCase kTrees[] = {{"Chain", &kChain}, {"Star", &kStar}, {"TriangleTree", &kTriangleTree}};

inline void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }

// A test over the trees: the tree, the label count, and whether the run
// clamps the known variables.
using TreeParam = std::tuple<TreeCase, int, bool>;

inline std::string TreeParamName(const ::testing::TestParamInfo<TreeParam>& info) {
  return std::string(std::get<0>(info.param).name) + "L" + std::to_string(std::get<1>(info.param)) +
         (std::get<2>(info.param) ? "Clamped" : "Free");
}

inline auto TreeParams() {
  return ::testing::Combine(::testing::ValuesIn(kTrees), ::testing::Values(2, 3), ::testing::Bool());
}

inline void BuildGraph(FactorGraph& graph, const Shape& shape, int num_label, FactorFunction* pair,
                       FactorFunction* triple) {
  graph.InitGraph(shape.num_var, static_cast<int>(shape.factors.size()), num_label);
  for (int i = 0; i < shape.num_var; ++i) {
    const int known = shape.known.empty() ? -1 : shape.known[i];
    graph.SetVariableLabel(i, known < 0 ? 0 : known, known < 0 ? 1 : 0);
  }
  for (const std::vector<int>& f : shape.factors) {
    if (f.size() == 2) graph.AddEdgeFactor(f[0], f[1], pair);
    if (f.size() == 3) graph.AddTriangleFactor(f[0], f[1], f[2], triple);
  }
  graph.OrderAndLayOut();
}

inline Unary RandomUnary(int num_var, int num_label, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(0.2, 2.0);
  Unary unary(num_var, std::vector<double>(num_label));
  for (std::vector<double>& row : unary) {
    for (double& v : row) v = dist(rng);
  }
  return unary;
}

// What the clamped pass of training does to unary potentials: a known
// variable keeps only its own label.
inline Unary ClampUnary(Unary unary, const Shape& shape) {
  for (int i = 0; i < shape.num_var; ++i) {
    if (shape.known[i] < 0) continue;
    for (int y = 0; y < static_cast<int>(unary[i].size()); ++y) {
      if (y != shape.known[i]) unary[i][y] = 0.0;
    }
  }
  return unary;
}

using Kind = PropagationKind;

// The tolerance of the tests' runs: a pass that changes no message entry
// by this much ends the run, as in training by default.
constexpr double kTolerance = 1e-6;

// One run in the callers' order up to the propagation: reset, unary
// potentials, passes.
inline void Propagate(FactorGraph& graph, Kind kind, const Unary& unary, bool clamped, int max_iter,
                      double tolerance = kTolerance) {
  graph.ResetToUniform();
  for (int i = 0; i < graph.variable_count(); ++i) {
    for (int y = 0; y < graph.label_count(); ++y) graph.Unary(i)[y] = unary[i][y];
  }
  graph.Propagate(kind, {max_iter, tolerance}, clamped);
}

// A whole run: sum-product ends with the marginals.
inline void RunInference(FactorGraph& graph, Kind kind, const Unary& unary, bool clamped, int max_iter) {
  Propagate(graph, kind, unary, clamped, max_iter);
  if (kind == Kind::kSumProduct) graph.ComputeMarginals();
}

// The caller's max-product decoding: unary potential times every incoming
// message, first best label wins.
inline int BestLabel(FactorGraph& graph, int i) {
  int best = 0;
  double best_score = -1.0;
  for (int y = 0; y < graph.label_count(); ++y) {
    double score = graph.Unary(i)[y];
    for (int p = 0; p < graph.Degree(i); ++p) score *= graph.VariableMessage(i, p)[y];
    if (score > best_score) {
      best_score = score;
      best = y;
    }
  }
  return best;
}

}  // namespace graph_test

#endif
