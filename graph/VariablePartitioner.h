#ifndef LANTHIX_GRAPH_VARIABLEPARTITIONER_H
#define LANTHIX_GRAPH_VARIABLEPARTITIONER_H

#include <cstdint>
#include <vector>

#include "graph/GraphTopology.h"

// The owning part of every variable of a graph cut into num_parts parts,
// for GraphPartition: each entry 0 .. num_parts - 1, every part with at
// least one variable when there are that many. The same graph and count
// give the same owners on every process and every run, so processes that
// each compute them agree without talking. The topology must still hold its
// factors' variables.
std::vector<int32_t> PartitionVariables(const GraphTopology& topology, int num_parts);

#endif
