// One propagation run on a large graph: a preferential-attachment graph of
// pairwise factors, with a few hubs of high degree, two labels.
#include <benchmark/benchmark.h>

#include <vector>
#include <random>
#include <vector>

#include "graph/EdgeFactorFunction.h"
#include "graph/FactorGraph.h"

namespace {

struct SocialGraph {
  std::vector<double> weights = {0.2, -0.1, 0.3};
  std::vector<int> index = {0, 1, 1, 2};
  EdgeFactorFunction func{2, weights.data(), &index};
  FactorGraph graph;

  explicit SocialGraph(int num_var) {
    const int per_node = 5;
    std::mt19937 rng(1);
    std::vector<int> ends;  // each node once per edge end, for attachment
    std::vector<std::pair<int, int>> edges;
    for (int v = 1; v < num_var; ++v) {
      for (int k = 0; k < per_node && k < v; ++k) {
        const int target = ends.empty() ? 0 : ends[rng() % ends.size()];
        edges.emplace_back(v, target);
      }
      for (int k = 0; k < per_node && k < v; ++k) {
        ends.push_back(v);
        ends.push_back(edges[edges.size() - 1 - k].second);
      }
    }
    graph.InitGraph(num_var, static_cast<int>(edges.size()), 2);
    for (int i = 0; i < num_var; ++i) graph.SetVariableLabel(i, 0, i % 3 == 0 ? 0 : 1);
    for (const auto& e : edges) graph.AddEdge(e.first, e.second, &func);
    graph.GenPropagateOrder();
  }
};

void BM_SumProductRun(benchmark::State& state) {
  SocialGraph social(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    social.graph.ClearDataForSumProduct();
    for (int i = 0; i < social.graph.num_var; ++i) {
      social.graph.Unary(i)[0] = 0.4;
      social.graph.Unary(i)[1] = 0.6;
    }
    social.graph.BeliefPropagation(10);
    social.graph.CalculateMarginal();
    benchmark::DoNotOptimize(social.graph.Marginal(0)[0]);
  }
  state.SetItemsProcessed(state.iterations() * social.graph.num_factor);
}
BENCHMARK(BM_SumProductRun)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
