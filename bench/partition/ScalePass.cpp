// The passes of one training graph cut over the processes of a cluster, as
// `-est -partition` cuts it: every process reads the file, builds the
// largest sample's graph as the trainer lays it out (same potentials, same
// factors, breadth-first order), cuts it with the partitioner the program
// uses and keeps its own part; then all parts run K sum-product passes
// together, trading boundary messages over the cluster. Alone (no launcher)
// it times the whole graph's one-process pass instead. The pass alone is
// timed: reading, cutting and the hand-over of unaries and blocks around a
// run are not.
//
//   mpiexec -n P lanthix_scale_pass TRAINFILE [--passes K] [--novalue] [--levels] [--one-part]
//
// Process 0 prints one line of key=value fields (see PrintResult). With
// --levels it prints before it, for every level and part, the part's steps
// and boundary messages and the milliseconds per pass its steps, its sends,
// its waits and its unpacking took (PrintLevels). With --one-part a single
// process runs the whole graph as the one part of a partition, level by
// level as the parts step, in place of the sequential pass: what stepping
// by levels costs in itself.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/partition/PeakMemory.h"
#include "data/GlobalDataSet.h"
#include "driver/Cluster.h"
#include "driver/ClusterMessageExchange.h"
#include "graph/BeliefPropagation.h"
#include "graph/GraphPartition.h"
#include "graph/GraphTopology.h"
#include "graph/InProcessExchange.h"
#include "graph/PartitionedPropagation.h"
#include "graph/VariablePartitioner.h"
#include "model/FactorPlan.h"
#include "model/Potentials.h"
#include "model/WeightLayout.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Options {
  std::string trainfile;
  int passes = 10;
  bool hasvalue = true;
  bool levels = false;
  bool one_part = false;
};

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--novalue") == 0) {
      options->hasvalue = false;
    } else if (std::strcmp(argv[k], "--levels") == 0) {
      options->levels = true;
    } else if (std::strcmp(argv[k], "--one-part") == 0) {
      options->one_part = true;
    } else if (std::strcmp(argv[k], "--passes") == 0 && k + 1 < argc) {
      options->passes = std::atoi(argv[++k]);
    } else if (argv[k][0] != '-' && options->trainfile.empty()) {
      options->trainfile = argv[k];
    } else {
      return false;
    }
  }
  return !options->trainfile.empty() && options->passes > 0;
}

// Small weights of both signs, the same on every process, so that the
// messages change from pass to pass as in training.
std::vector<double> BenchWeights(int count) {
  std::vector<double> weights(count);
  for (int k = 0; k < count; ++k) weights[k] = 0.02 * (k % 7 - 3);
  return weights;
}

// What one process measured; the fields process 0 prints.
struct Result {
  int parts = 1;
  int variables = 0;
  int factors = 0;
  int labels = 0;
  double read_s = 0.0;
  double partition_s = 0.0;
  double cut = 0.0;
  int levels = 0;  // the schedule's levels: each trades once per pass
  int passes = 0;
  double pass_s = 0.0;           // slowest part's seconds per pass
  double traded_values = 0.0;    // doubles sent per pass, all parts together
  double max_sent_values = 0.0;  // the busiest part's sends per pass
  double max_received_values = 0.0;
  // The process's peak after each step, the largest over the processes:
  // the file read, the graph and its unaries built, the variables cut
  // (none for one process), the part (or the whole graph's arrays) built,
  // and at the end.
  double read_peak_mib = 0.0;
  double graph_peak_mib = 0.0;
  double cut_peak_mib = 0.0;
  double part_peak_mib = 0.0;
  double max_peak_mib = 0.0;
};

void PrintResult(const Result& r) {
  std::printf(
      "parts=%d variables=%d factors=%d labels=%d read_s=%.3f partition_s=%.3f cut=%.6f levels=%d passes=%d "
      "pass_s=%.6f traded_values=%.0f max_sent_values=%.0f max_received_values=%.0f "
      "read_peak_mib=%.1f graph_peak_mib=%.1f cut_peak_mib=%.1f part_peak_mib=%.1f max_peak_mib=%.1f\n",
      r.parts, r.variables, r.factors, r.labels, r.read_s, r.partition_s, r.cut, r.levels, r.passes, r.pass_s,
      r.traded_values, r.max_sent_values, r.max_received_values, r.read_peak_mib,
      r.graph_peak_mib, r.cut_peak_mib, r.part_peak_mib, r.max_peak_mib);
}

// The values one part's links carry per pass, over every level.
double LinkValues(const std::vector<std::vector<GraphPartition::Link>>& levels, int num_label) {
  double values = 0.0;
  for (const auto& level : levels) {
    for (const GraphPartition::Link& link : level) values += static_cast<double>(link.messages.size()) * num_label;
  }
  return values;
}

// The figures of one level of one part that --levels prints.
constexpr int kLevelFields = 7;

size_t LinkMessages(const std::vector<GraphPartition::Link>& links) {
  size_t messages = 0;
  for (const GraphPartition::Link& link : links) messages += link.messages.size();
  return messages;
}

// Every part's figures by level, gathered on process 0 and printed there.
void PrintLevels(Cluster* cluster, const GraphPartition& partition, int part,
                 PartitionedPropagation::LevelSeconds seconds, int passes) {
  const int P = partition.part_count();
  const int levels = partition.level_count();
  for (std::vector<double>* v : {&seconds.steps, &seconds.send, &seconds.wait, &seconds.unpack}) {
    v->resize(levels, 0.0);
  }
  std::vector<double> all(static_cast<size_t>(P) * levels * kLevelFields, 0.0);
  const GraphPartition::Part& own = partition.part(part);
  const double ms = 1e3 / passes;
  for (int l = 0; l < levels; ++l) {
    double* at = &all[(static_cast<size_t>(part) * levels + l) * kLevelFields];
    const double fields[kLevelFields] = {static_cast<double>(own.level_start[l + 1] - own.level_start[l]),
                                         static_cast<double>(LinkMessages(own.sends[l])),
                                         static_cast<double>(LinkMessages(own.receives[l])),
                                         seconds.steps[l] * ms, seconds.send[l] * ms, seconds.wait[l] * ms,
                                         seconds.unpack[l] * ms};
    std::copy(fields, fields + kLevelFields, at);
  }
  cluster->SumToRoot(all.data(), static_cast<int>(all.size()));
  if (cluster->rank() != 0) return;
  for (int l = 0; l < levels; ++l) {
    for (int p = 0; p < P; ++p) {
      const double* f = &all[(static_cast<size_t>(p) * levels + l) * kLevelFields];
      std::printf("level=%d part=%d steps=%.0f sent=%.0f received=%.0f steps_ms=%.3f send_ms=%.3f wait_ms=%.3f "
                  "unpack_ms=%.3f\n", l, p, f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
    }
  }
}

// One process: the whole graph's passes, after one untimed pass that
// gathers the tables and places the messages.
void TimeWholePass(const GraphTopology& topology, const std::vector<int32_t>& order,
                   const std::vector<double>& unaries, int passes, Result* result) {
  BeliefPropagation whole(&topology);
  whole.Prepare();
  whole.SetOrder(order);
  whole.ResetToUniform();
  result->part_peak_mib = PeakMebibytes();
  const int L = topology.label_count();
  for (int i = 0; i < topology.variable_count(); ++i) {
    std::copy(&unaries[static_cast<size_t>(i) * L], &unaries[static_cast<size_t>(i) * L] + L, whole.Unary(i));
  }
  // A negative tolerance: every pass runs, whatever the change.
  whole.Propagate(PropagationKind::kSumProduct, {1, -1.0}, true);
  const Clock::time_point start = Clock::now();
  whole.Propagate(PropagationKind::kSumProduct, {passes, -1.0}, true);
  result->pass_s = Since(start) / whole.LastPassCount();
  result->passes = whole.LastPassCount();
}

// One process: the whole graph as the one part of a partition, stepped by
// levels; timed as TimeWholePass times the sequential pass.
void TimeOnePart(Cluster* cluster, const GraphTopology& topology, const std::vector<int32_t>& order,
                 const std::vector<double>& unaries, const Options& options, Result* result) {
  const GraphPartition partition(topology, order, std::vector<int32_t>(topology.variable_count(), 0), 1);
  result->levels = partition.level_count();
  PartitionedPropagation own(&partition, 0);
  own.ResetToUniform();
  result->part_peak_mib = PeakMebibytes();
  const int L = topology.label_count();
  for (int32_t i : partition.part(0).variables) {
    std::copy(&unaries[static_cast<size_t>(i) * L], &unaries[static_cast<size_t>(i) * L] + L, own.Unary(i));
  }
  own.GatherTables();
  InProcessExchange exchange(1);
  own.Propagate(PropagationKind::kSumProduct, {1, -1.0}, true, exchange.endpoint(0));
  PartitionedPropagation::LevelSeconds seconds;
  if (options.levels) own.TimeLevels(&seconds);
  const Clock::time_point start = Clock::now();
  own.Propagate(PropagationKind::kSumProduct, {options.passes, -1.0}, true, exchange.endpoint(0));
  result->pass_s = Since(start) / own.LastPassCount();
  result->passes = own.LastPassCount();
  if (options.levels) PrintLevels(cluster, partition, 0, seconds, own.LastPassCount());
}

// This process's part of the cut graph, timed with the others'.
void TimePartPass(Cluster* cluster, const GraphTopology& topology, const std::vector<int32_t>& order,
                  const std::vector<double>& unaries, const Options& options, Result* result) {
  const int passes = options.passes;
  const int P = cluster->size();
  const int rank = cluster->rank();
  Clock::time_point start = Clock::now();
  std::vector<int32_t> owners = PartitionVariables(topology, P);
  result->partition_s = cluster->LargestOf(Since(start));
  result->cut = CutFraction(topology, owners);
  result->cut_peak_mib = PeakMebibytes();
  const GraphPartition partition(topology, order, std::move(owners), P, rank);
  result->levels = partition.level_count();
  PartitionedPropagation own(&partition, rank);
  own.ResetToUniform();
  result->part_peak_mib = PeakMebibytes();
  const int L = topology.label_count();
  for (int32_t i : partition.part(rank).variables) {
    std::copy(&unaries[static_cast<size_t>(i) * L], &unaries[static_cast<size_t>(i) * L] + L, own.Unary(i));
  }
  own.GatherTables();
  ClusterMessageExchange exchange(cluster);
  own.Propagate(PropagationKind::kSumProduct, {1, -1.0}, true, &exchange);
  exchange.Settle();
  PartitionedPropagation::LevelSeconds seconds;
  if (options.levels) own.TimeLevels(&seconds);
  // Every part starts the timed passes together.
  cluster->LargestOf(0.0);
  start = Clock::now();
  own.Propagate(PropagationKind::kSumProduct, {passes, -1.0}, true, &exchange);
  exchange.Settle();
  const double mine = Since(start) / own.LastPassCount();
  if (options.levels) PrintLevels(cluster, partition, rank, seconds, own.LastPassCount());
  result->pass_s = cluster->LargestOf(mine);
  result->passes = own.LastPassCount();
  const double sent = LinkValues(partition.part(rank).sends, L);
  const double received = LinkValues(partition.part(rank).receives, L);
  result->max_sent_values = cluster->LargestOf(sent);
  result->max_received_values = cluster->LargestOf(received);
  double total = sent;
  cluster->SumToRoot(&total, 1);
  result->traded_values = total;
}

int Run(Cluster* cluster, const Options& options) {
  Result result;
  result.parts = cluster->size();
  Clock::time_point start = Clock::now();
  GlobalDataSet data;
  const bool read = data.LoadData(options.trainfile, options.hasvalue);
  const DataSample* largest = nullptr;
  for (const DataSample* s : data.samples) {
    if (largest == nullptr || s->num_node > largest->num_node) largest = s;
  }
  if (!read || largest == nullptr) {
    if (read) std::fprintf(stderr, "%s: no sample\n", options.trainfile.c_str());
    cluster->Abort(1);
    return 1;
  }
  result.read_s = cluster->LargestOf(Since(start));
  result.read_peak_mib = PeakMebibytes();
  WeightLayout layout;
  layout.Build(data.num_label, data.num_attrib_type, data.num_edge_type);
  std::vector<double> weights = BenchWeights(layout.num_param);
  Potentials potentials;
  potentials.Init(&layout, weights.data());
  FactorPlan plan;
  plan.Make(*largest, true);
  GraphTopology topology;
  potentials.BuildTopology(*largest, plan, &topology);
  potentials.RefreshTables();
  std::vector<double> unaries;
  potentials.NodePotentials(*largest, plan, &unaries);
  const std::vector<int32_t> order = topology.BreadthFirstOrder();
  result.variables = topology.variable_count();
  result.factors = topology.filled_factor_count();
  result.labels = topology.label_count();
  result.graph_peak_mib = PeakMebibytes();
  if (cluster->size() == 1 && options.one_part) {
    TimeOnePart(cluster, topology, order, unaries, options, &result);
  } else if (cluster->size() == 1) {
    TimeWholePass(topology, order, unaries, options.passes, &result);
  } else {
    TimePartPass(cluster, topology, order, unaries, options, &result);
  }
  for (double* peak : {&result.read_peak_mib, &result.graph_peak_mib, &result.cut_peak_mib, &result.part_peak_mib}) {
    *peak = cluster->LargestOf(*peak);
  }
  result.max_peak_mib = cluster->LargestOf(PeakMebibytes());
  if (cluster->rank() == 0) PrintResult(result);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Cluster cluster;
  if (!cluster.Start(&argc, &argv)) return 1;
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    if (cluster.rank() == 0) {
      std::fprintf(stderr, "usage: %s TRAINFILE [--passes K] [--novalue] [--levels] [--one-part]\n", argv[0]);
    }
    cluster.Stop();
    return 2;
  }
  const int status = Run(&cluster, options);
  cluster.Stop();
  return status;
}
