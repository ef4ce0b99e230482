// Passes of a graph cut into parts (PartitionedPropagation) against the
// whole graph's pass on one thread (BeliefPropagation), on the
// preferential-attachment graph of GraphBenchmark: what the level-by-level
// walk and the trades cost. The parts run on threads of this process, one
// each; the variables are cut into contiguous blocks of ids (a part keeps
// what the generator made at about the same time) or dealt at random.
// Counters: ms_per_pass; for the cut, the share of factors with a
// variable in another part, the boundary messages traded per pass, and
// the messages all parts hold (owned and ghost) over the whole graph's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "graph/BeliefPropagation.h"
#include "graph/GraphPartition.h"
#include "graph/GraphTopology.h"
#include "graph/InProcessExchange.h"
#include "graph/PartitionedPropagation.h"
#include "model/TrainOptions.h"
#include "model/WeightPotential.h"

namespace {

const PassLimits kLimits{10, TrainOptions{}.bp_tolerance};

struct Social {
  std::vector<double> weights = {0.2, -0.1, 0.3};
  std::vector<int> index = {0, 1, 1, 2};
  WeightPotential func{2, weights.data(), &index};
  GraphTopology topology;
  BeliefPropagation whole{&topology};
  std::vector<int32_t> order;

  explicit Social(int num_var) {
    const int per_node = 5;
    std::mt19937 rng(1);
    std::vector<int> ends;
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
    topology.Prepare(num_var, static_cast<int>(edges.size()), 2);
    for (int i = 0; i < num_var; ++i) topology.SetVariableLabel(i, 0, i % 3 == 0 ? 0 : 1);
    for (const auto& e : edges) topology.AddEdgeFactor(e.first, e.second, &func);
    whole.Prepare();
    order = topology.BreadthFirstOrder();
    whole.SetOrder(order);
  }

  void SetUnary(double* u) const {
    u[0] = 0.4;
    u[1] = 0.6;
  }
};

void BM_WholePass(benchmark::State& state) {
  Social social(static_cast<int>(state.range(0)));
  double seconds = 0.0;
  long passes = 0;
  for (auto _ : state) {
    social.whole.ResetToUniform();
    for (int i = 0; i < social.topology.variable_count(); ++i) social.SetUnary(social.whole.Unary(i));
    const auto start = std::chrono::steady_clock::now();
    social.whole.Propagate(PropagationKind::kSumProduct, kLimits, true);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    passes += social.whole.LastPassCount();
  }
  state.counters["ms_per_pass"] = seconds * 1e3 / static_cast<double>(std::max(passes, 1L));
}
BENCHMARK(BM_WholePass)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

// Arguments: variables, parts, and 0 for blocks of ids or 1 for random.
void BM_PartitionedPass(benchmark::State& state) {
  Social social(static_cast<int>(state.range(0)));
  const int parts = static_cast<int>(state.range(1));
  const int num_var = social.topology.variable_count();
  std::vector<int32_t> owners(num_var);
  std::mt19937 rng(7);
  for (int i = 0; i < num_var; ++i) {
    owners[i] = state.range(2) == 0 ? static_cast<int32_t>(static_cast<int64_t>(i) * parts / num_var)
                                    : static_cast<int32_t>(rng() % static_cast<unsigned>(parts));
  }
  const GraphPartition partition(social.topology, social.order, owners, parts);
  std::vector<std::unique_ptr<PartitionedPropagation>> runs;
  for (int p = 0; p < parts; ++p) runs.push_back(std::make_unique<PartitionedPropagation>(&partition, p));
  double seconds = 0.0;
  long passes = 0;
  for (auto _ : state) {
    for (int p = 0; p < parts; ++p) {
      runs[p]->ResetToUniform();
      for (int32_t i : partition.part(p).variables) social.SetUnary(runs[p]->Unary(i));
    }
    for (auto& part : runs) part->GatherTables();
    InProcessExchange exchange(parts);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int p = 1; p < parts; ++p) {
      threads.emplace_back([&, p] {
        runs[p]->Propagate(PropagationKind::kSumProduct, kLimits, true, exchange.endpoint(p));
      });
    }
    runs[0]->Propagate(PropagationKind::kSumProduct, kLimits, true, exchange.endpoint(0));
    for (std::thread& t : threads) t.join();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    passes += runs[0]->LastPassCount();
  }
  size_t cut = 0;
  size_t traded = 0;
  for (int f = 0; f < social.topology.factor_count(); ++f) {
    const int32_t* vars = social.topology.FactorVariables(f);
    if (owners[vars[0]] != owners[vars[1]]) ++cut;
  }
  for (int p = 0; p < parts; ++p) {
    for (const auto& level : partition.part(p).sends) {
      for (const GraphPartition::Link& link : level) traded += link.messages.size();
    }
  }
  state.counters["ms_per_pass"] = seconds * 1e3 / static_cast<double>(std::max(passes, 1L));
  state.counters["cut"] = static_cast<double>(cut) / social.topology.factor_count();
  state.counters["traded_per_pass"] = static_cast<double>(traded);
  state.counters["levels"] = partition.level_count();
  // The messages all parts hold, owned and ghost, over the whole graph's.
  size_t held = 0;
  for (const auto& part : runs) held += part->message_values();
  state.counters["held_share"] = static_cast<double>(held) / social.whole.layout().messages.size();
}
BENCHMARK(BM_PartitionedPass)
    ->Args({100000, 1, 0})
    ->Args({100000, 2, 0})
    ->Args({100000, 4, 0})
    ->Args({100000, 4, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
