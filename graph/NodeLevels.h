#ifndef LANTHIX_GRAPH_NODELEVELS_H
#define LANTHIX_GRAPH_NODELEVELS_H

#include <cstdint>
#include <vector>

#include "graph/GraphTopology.h"

// The level schedule of a pass over a graph in a propagation order: a
// node's level is one more than the highest level of its neighbours
// earlier in the order (0 for none), so the steps of one level are never
// neighbours and may run side by side. A factor is one above its
// variables met before it; a variable one above its factors met before it.
struct NodeLevels {
  std::vector<int32_t> level;  // by node id
  int count = 0;               // levels: 0 .. count - 1
};

// order: every node id of topology once; the topology must hold its
// factors' variables.
NodeLevels LevelNodes(const GraphTopology& topology, const std::vector<int32_t>& order);

#endif
