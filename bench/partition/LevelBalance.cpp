// How evenly the partitioner's parts share each level of a pass on the
// largest sample of a training file. The parts of a cut graph step level by
// level and trade between levels, so every level lasts as long as its
// busiest part: the sum over levels of the busiest part's work, against the
// sum of the mean, is what a pass spends waiting. A step's work is counted
// as the arithmetic it does: a factor's arity x labels^arity, a variable's
// degree x labels.
//
//   lanthix_level_balance TRAINFILE [--novalue] [--parts P]...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/GlobalDataSet.h"
#include "graph/GraphTopology.h"
#include "graph/NodeLevels.h"
#include "graph/VariablePartitioner.h"
#include "model/FactorPlan.h"
#include "model/Potentials.h"
#include "model/WeightLayout.h"

namespace {

double StepWork(const GraphTopology& topology, int id) {
  const int n = topology.variable_count();
  const double L = topology.label_count();
  if (id < n) return topology.Degree(id) * L;
  const int arity = topology.FactorArity(id - n);
  double work = arity;
  for (int t = 0; t < arity; ++t) work *= L;
  return work;
}

void PrintBalance(const GraphTopology& topology, const NodeLevels& levels, int parts) {
  const auto start = std::chrono::steady_clock::now();
  const std::vector<int32_t> owners = PartitionVariables(topology, parts);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int n = topology.variable_count();
  std::vector<std::vector<double>> work(levels.count, std::vector<double>(parts, 0.0));
  std::vector<long long> nodes(levels.count, 0);
  for (int id = 0; id < topology.node_count(); ++id) {
    const int f = id - n;
    if (id >= n && topology.FactorArity(f) == 0) continue;
    const int owner = id < n ? owners[id] : owners[topology.FactorVariables(f)[0]];
    work[levels.level[id]][owner] += StepWork(topology, id);
    ++nodes[levels.level[id]];
  }
  std::printf("P=%d cut=%.4f partition_s=%.2f\n%5s %10s", parts, CutFraction(topology, owners), seconds, "level",
              "nodes");
  for (int p = 0; p < parts; ++p) std::printf(" %11s%d", "part", p);
  std::printf(" %9s\n", "max/mean");
  double sum_max = 0.0;
  double sum_mean = 0.0;
  for (int l = 0; l < levels.count; ++l) {
    double total = 0.0;
    for (double w : work[l]) total += w;
    const double most = *std::max_element(work[l].begin(), work[l].end());
    const double mean = total / parts;
    sum_max += most;
    sum_mean += mean;
    std::printf("%5d %10lld", l, nodes[l]);
    for (double w : work[l]) std::printf(" %12.0f", w);
    std::printf(" %9.3f\n", mean > 0 ? most / mean : 1.0);
  }
  std::printf("sum of max %.0f, sum of mean %.0f: max/mean %.3f\n\n", sum_max, sum_mean, sum_max / sum_mean);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string trainfile;
  bool hasvalue = true;
  std::vector<int> counts;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--novalue") == 0) {
      hasvalue = false;
    } else if (std::strcmp(argv[k], "--parts") == 0 && k + 1 < argc) {
      counts.push_back(std::atoi(argv[++k]));
    } else if (trainfile.empty()) {
      trainfile = argv[k];
    }
  }
  if (trainfile.empty()) {
    std::fprintf(stderr, "usage: %s TRAINFILE [--novalue] [--parts P]...\n", argv[0]);
    return 2;
  }
  if (counts.empty()) counts = {2, 4};
  GlobalDataSet data;
  if (!data.LoadData(trainfile, hasvalue)) return 1;
  const DataSample* largest = nullptr;
  for (const DataSample* s : data.samples) {
    if (largest == nullptr || s->num_node > largest->num_node) largest = s;
  }
  if (largest == nullptr) {
    std::fprintf(stderr, "%s: no sample\n", trainfile.c_str());
    return 1;
  }
  WeightLayout layout;
  layout.Build(data.num_label, data.num_attrib_type, data.num_edge_type);
  std::vector<double> weights(layout.num_param, 0.0);
  Potentials potentials;
  potentials.Init(&layout, weights.data());
  FactorPlan plan;
  plan.Make(*largest, true);
  GraphTopology topology;
  potentials.BuildTopology(*largest, plan, &topology);
  const NodeLevels levels = LevelNodes(topology, topology.BreadthFirstOrder());
  std::printf("%d variables, %d factors, %d labels, %d levels\n\n", topology.variable_count(),
              topology.filled_factor_count(), topology.label_count(), levels.count);
  for (int parts : counts) PrintBalance(topology, levels, parts);
  return 0;
}
