/*
 * One walk of the order settles all levels: a factor reads the levels of its variables directly,
 * while a variable reads from vpush the highest level its earlier factors pushed to it.
 */
#include "graph/NodeLevels.h"

#include <algorithm>

NodeLevels LevelNodes(const GraphTopology& topology, const std::vector<int32_t>& order) {
  const int num_var = topology.variable_count();
  NodeLevels out;
  out.level.assign(order.size(), 0);
  // vpush: the highest level of a variable's factors met so far.
  std::vector<int32_t> vpush(num_var, -1);
  std::vector<bool> met(num_var, false);
  int32_t top = -1;
  for (int32_t id : order) {
    int32_t level = 0;
    if (id >= num_var) {
      const int f = id - num_var;
      const int arity = topology.FactorArity(f);
      const int32_t* vars = topology.FactorVariables(f);
      for (int t = 0; t < arity; ++t) {
        if (met[vars[t]]) level = std::max(level, out.level[vars[t]] + 1);
      }
      for (int t = 0; t < arity; ++t) {
        // A variable already met has its level fixed, so only later ones need the push.
        if (!met[vars[t]]) vpush[vars[t]] = std::max(vpush[vars[t]], level);
      }
    } else {
      // With no factor met, vpush is -1 and the level 0; after factors at levels 0 and 2 it is 3.
      level = vpush[id] + 1;
      met[id] = true;
    }
    out.level[id] = level;
    top = std::max(top, level);
  }
  out.count = top + 1;
  return out;
}
