#ifndef LANTHIX_GRAPH_VARIABLEPARTITIONER_H
#define LANTHIX_GRAPH_VARIABLEPARTITIONER_H

#include <cstdint>
#include <vector>

#include "graph/GraphTopology.h"

// How PartitionVariables cuts a graph.
enum class PartitionMethod {
  // Runs of consecutive variable ids of about equal weight: cheap, and
  // blind to the edges.
  kContiguous,
  // A multilevel graph partitioner over the variables and the factors
  // between them, each part of about equal weight, few factors cut; where
  // the build has none, contiguous runs.
  kMetis,
};

// Whether the build has the graph partitioner behind PartitionMethod::kMetis.
bool GraphPartitionerBuilt();

// The owning part of every variable of a graph cut into num_parts parts,
// for GraphPartition: each entry 0 .. num_parts - 1, every part with at
// least one variable when there are that many. The same graph and count
// give the same owners on every process and every run, so processes that
// each compute them agree without talking. A variable weighs its degree
// plus one, the work a pass spends on it. With no more variables than
// parts each variable has a part of its own, the last ones. The graph
// partitioner needs the factors' variables, still held by the topology;
// runs of ids need only the degrees. std::invalid_argument for
// num_parts < 1 and for a partitioner without the variables.
std::vector<int32_t> PartitionVariables(const GraphTopology& topology, int num_parts, PartitionMethod method);
// The graph partitioner where the build has it, contiguous runs otherwise.
std::vector<int32_t> PartitionVariables(const GraphTopology& topology, int num_parts);

// The share of the filled factors whose variables are not all owned by one
// part (0 for a graph without factors), for owners of every variable; the
// topology must hold its factors' variables.
double CutFraction(const GraphTopology& topology, const std::vector<int32_t>& owners);

#endif
