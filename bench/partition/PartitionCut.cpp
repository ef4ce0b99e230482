// How well each way of cutting variables into parts does on the largest
// sample of a training file: for P = 2, 4, 8, 16 and each method, the share
// of factors cut, the heaviest and lightest part (a variable weighs its
// degree plus one, the work a pass spends on it), the seconds taken and the
// process's peak resident size so far (the graph read, then what each call
// took beyond it).
//
//   lanthix_partition_cut TRAINFILE [--novalue]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/partition/PeakMemory.h"
#include "data/GlobalDataSet.h"
#include "graph/GraphTopology.h"
#include "graph/VariablePartitioner.h"
#include "model/WeightPotential.h"

namespace {

// Every edge and triangle of the sample as a factor, as a plain training
// graph has them; the potential is never evaluated here.
void BuildTopology(const DataSample& sample, FactorFunction* func, GraphTopology* topology) {
  topology->Prepare(sample.num_node, static_cast<int>(sample.edges.size() + sample.triangles.size()), 2);
  topology->AddEdgeFactors(sample.edges.size(), [&](size_t e) {
    return GraphTopology::Edge{sample.edges[e].from, sample.edges[e].to, func};
  });
  for (const DataTriangle* t : sample.triangles) topology->AddTriangleFactor(t->first, t->second, t->third, func);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s TRAINFILE [--novalue]\n", argv[0]);
    return 2;
  }
  const bool hasvalue = !(argc > 2 && std::strcmp(argv[2], "--novalue") == 0);
  GlobalDataSet data;
  if (!data.LoadData(argv[1], hasvalue, {}, 4)) return 1;
  const DataSample* largest = nullptr;
  for (const DataSample* s : data.samples) {
    if (largest == nullptr || s->num_node > largest->num_node) largest = s;
  }
  if (largest == nullptr) {
    std::fprintf(stderr, "%s: no sample\n", argv[1]);
    return 1;
  }
  std::vector<double> weights = {0.0, 0.0, 0.0};
  std::vector<int> index = {0, 1, 1, 2};
  WeightPotential func(2, weights.data(), &index);
  GraphTopology topology;
  BuildTopology(*largest, &func, &topology);
  std::printf("%d variables, %d factors; graph partitioner %s; peak %.0f MB\n", topology.variable_count(),
              topology.filled_factor_count(), GraphPartitionerBuilt() ? "built" : "not built", PeakMebibytes());
  std::printf("%4s  %-10s  %8s  %12s  %12s  %8s  %8s\n", "P", "method", "cut", "max weight", "min weight", "seconds",
              "peak MB");
  for (int parts : {2, 4, 8, 16}) {
    for (PartitionMethod method : {PartitionMethod::kContiguous, PartitionMethod::kMetis}) {
      const auto start = std::chrono::steady_clock::now();
      const std::vector<int32_t> owners = PartitionVariables(topology, parts, method);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::vector<long long> weight(parts, 0);
      for (int i = 0; i < topology.variable_count(); ++i) weight[owners[i]] += topology.Degree(i) + 1;
      std::printf("%4d  %-10s  %8.4f  %12lld  %12lld  %8.2f  %8.0f\n", parts,
                  method == PartitionMethod::kMetis ? "metis" : "contiguous", CutFraction(topology, owners),
                  *std::max_element(weight.begin(), weight.end()), *std::min_element(weight.begin(), weight.end()),
                  seconds, PeakMebibytes());
      std::fflush(stdout);
    }
  }
  return 0;
}
