// Propagation on a large graph: a preferential-attachment graph of pairwise
// factors, with a few hubs of high degree, two labels.
//
// BM_SumProductPass reports, beside the time, the bytes a pass must move at
// the least (every message read once and written once, the two variable ids
// of each edge and every unary read once) and the bandwidth that makes, next
// to the copy bandwidth of this process measured just before: floor_ratio is
// the time of a pass over the time a copy of that many bytes takes, so it
// holds on a machine whose bandwidth varies with its load. The second
// argument is the team's size: the pass and the copy both run on that many
// threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "graph/FactorGraph.h"
#include "graph/WorkTeam.h"
#include "model/TrainOptions.h"
#include "model/WeightPotential.h"

namespace {

// At most ten passes, at the training run's default tolerance.
const PassLimits kLimits{10, TrainOptions{}.bp_tolerance};

struct SocialGraph {
  std::vector<double> weights = {0.2, -0.1, 0.3};
  std::vector<int> index = {0, 1, 1, 2};
  WeightPotential func{2, weights.data(), &index};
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
    for (const auto& e : edges) graph.AddEdgeFactor(e.first, e.second, &func);
    graph.OrderAndLayOut();
  }

  void Reset() {
    graph.ResetToUniform();
    for (int i = 0; i < graph.variable_count(); ++i) {
      graph.Unary(i)[0] = 0.4;
      graph.Unary(i)[1] = 0.6;
    }
  }

  // The least a pass moves: four messages of two labels per edge, each read
  // and written, the edge's two variable ids, and every unary.
  double FloorBytes() const {
    const double per_edge = 4 * 2 * sizeof(double) * 2 + 2 * sizeof(int);
    return per_edge * graph.factor_count() + 2.0 * sizeof(double) * graph.variable_count();
  }
};

// Bytes per second of memcpy (read and write counted) over a buffer far
// larger than the caches, each member of team copying its share; the best
// of a few rounds.
double CopyBandwidth(WorkTeam* team) {
  const size_t bytes = size_t(256) << 20;
  std::vector<char> from(bytes, 1), to(bytes, 0);
  const size_t members = static_cast<size_t>(team->size());
  double best = 0.0;
  for (int round = 0; round < 4; ++round) {
    const auto start = std::chrono::steady_clock::now();
    team->RunOnAll([&](int member) {
      const size_t begin = bytes * member / members;
      const size_t end = bytes * (member + 1) / members;
      std::memcpy(to.data() + begin, from.data() + begin, end - begin);
    });
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    benchmark::DoNotOptimize(to.data());
    best = std::max(best, 2.0 * bytes / took.count());
  }
  return best;
}

void BM_SumProductRun(benchmark::State& state) {
  SocialGraph social(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    social.Reset();
    social.graph.Propagate(PropagationKind::kSumProduct, kLimits, false);
    social.graph.ComputeMarginals();
    benchmark::DoNotOptimize(social.graph.Marginal(0)[0]);
  }
  state.SetItemsProcessed(state.iterations() * social.graph.factor_count());
}
BENCHMARK(BM_SumProductRun)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Ten passes of a clamped run, timed without the reset; the counters
// are per pass.
void BM_SumProductPass(benchmark::State& state) {
  SocialGraph social(static_cast<int>(state.range(0)));
  WorkTeam team(static_cast<int>(state.range(1)));
  social.graph.SetTeam(&team);
  const double copy = CopyBandwidth(&team);
  double seconds = 0.0;
  long passes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    social.Reset();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    social.graph.Propagate(PropagationKind::kSumProduct, kLimits, true);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    seconds += took.count();
    passes += social.graph.LastPassCount();
  }
  const double per_pass = seconds / static_cast<double>(std::max(passes, 1L));
  const double floor = social.FloorBytes();
  state.counters["passes"] = static_cast<double>(passes) / static_cast<double>(state.iterations());
  state.counters["ms_per_pass"] = per_pass * 1e3;
  state.counters["ns_per_edge"] = per_pass * 1e9 / social.graph.factor_count();
  state.counters["floor_MB"] = floor / 1e6;
  state.counters["pass_GBps"] = floor / per_pass / 1e9;
  state.counters["copy_GBps"] = copy / 1e9;
  state.counters["floor_ratio"] = per_pass / (floor / copy);
}
BENCHMARK(BM_SumProductPass)
    ->Args({100000, 1})
    ->Args({100000, 2})
    ->Args({100000, 4})
    ->Args({100000, 8})
    ->Args({1000000, 1})
    ->Args({1000000, 8})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
