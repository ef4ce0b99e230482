/*
 * Splits a factor graph among parts by the owner of each variable, a factor going with its first
 * variable. Each part gets a small graph of its own: the nodes it owns, plus ghosts, the foreign
 * nodes that share a factor with them. Its steps are grouped by the level of the whole graph's
 * order, and its links list the messages that cross to or from other parts at each level. Building
 * runs in a fixed sequence, from owners and levels to the nodes, the local graph, the steps and
 * the links, each stage reading what the earlier ones filled. A node id is the variable's number,
 * or the variable count plus the factor's number.
 */
#include "graph/GraphPartition.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "graph/NodeLevels.h"

namespace {
// Sorted a and b (disjoint) as one sorted list.
std::vector<int32_t> Merged(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  // std::merge writes through a plain iterator and does not grow the vector, so the full size is
  // set beforehand.
  std::vector<int32_t> out(a.size() + b.size());
  std::merge(a.begin(), a.end(), b.begin(), b.end(), out.begin());
  return out;
}

// Position of global in the sorted ids, -1 when it is not there.
int Search(const std::vector<int32_t>& ids, int global) {
  const auto at = std::lower_bound(ids.begin(), ids.end(), global);
  return at != ids.end() && *at == global ? static_cast<int>(at - ids.begin()) : -1;
}

}  // namespace

// Uses the direct table when there is one and a binary search of the sorted ids otherwise, as for
// a part read from bytes, which carries no table. Both give the same local number, and -1 for a
// variable that is not in the part.
int GraphPartition::Part::LocalVariable(int global) const {
  if (variable_index.empty()) return Search(local_variable, global);
  return global >= 0 && static_cast<size_t>(global) < variable_index.size() ? variable_index[global] : -1;
}

int GraphPartition::Part::LocalFactor(int global) const {
  if (factor_index.empty()) return Search(local_factor, global);
  return global >= 0 && static_cast<size_t>(global) < factor_index.size() ? factor_index[global] : -1;
}

namespace {

// Swapping with an empty temporary gives the storage back; clear() would keep the capacity.
template <typename T>
void Release(std::vector<T>* values) {
  std::vector<T>().swap(*values);
}

}  // namespace

// Afterwards LocalVariable and LocalFactor answer -1 for every id, so whatever needs global ids,
// the order, the steps or the links must be done before. The topology, level_start and
// boundary_end stay.
void GraphPartition::Part::ReleaseIdsAndLinks() {
  Release(&variables);
  Release(&factors);
  Release(&ghost_factors);
  Release(&ghost_variables);
  Release(&local_variable);
  Release(&local_factor);
  Release(&variable_index);
  Release(&factor_index);
  Release(&order);
  Release(&steps);
  Release(&sends);
  Release(&receives);
}

// For a factor over variables (7, 4, 7), position 2 gives 0 while positions 0 and 1 give
// themselves. A result equal to t thus marks the position where a variable first occurs.
int GraphPartition::FirstPosition(const GraphTopology& topology, int f, int t) {
  const int32_t* vars = topology.FactorVariables(f);
  for (int s = 0; s < t; ++s) {
    if (vars[s] == vars[t]) return s;
  }
  return t;
}

GraphPartition::GraphPartition(const GraphTopology& topology, const std::vector<int32_t>& order,
                               std::vector<int32_t> owners, int num_parts, int only)
    : only_(only), owners_(std::move(owners)) {
  const int num_var = topology.variable_count();
  const int num_factor = topology.factor_count();
  // owners has been moved from by now, so the checks must read owners_.
  if (num_parts < 1 || static_cast<int>(owners_.size()) != num_var ||
      static_cast<int>(order.size()) != num_var + num_factor) {
    throw std::invalid_argument("partition does not fit its graph");
  }
  if (only != kAllParts && only != kNoParts && (only < 0 || only >= num_parts)) {
    throw std::invalid_argument("part out of range");
  }
  for (int32_t owner : owners_) {
    if (owner < 0 || owner >= num_parts) throw std::invalid_argument("variable owner out of range");
  }
  // A factor without variables keeps the owner -1, which matches no part, so it is never
  // collected, stepped or linked.
  factor_owners_.assign(num_factor, -1);
  for (int f = 0; f < num_factor; ++f) {
    if (topology.FactorArity(f) > 0) factor_owners_[f] = owners_[topology.FactorVariables(f)[0]];
  }
  // Must come before any part is built, since the steps and links are sorted by these levels. They
  // are taken from the whole graph, so a level number means the same in every part.
  ComputeLevels(topology, order);
  parts_.resize(num_parts);
  for (int p = 0; p < num_parts; ++p) {
    if (built(p)) parts_[p] = BuildPart(topology, order, p);
  }
}

void GraphPartition::ComputeLevels(const GraphTopology& topology, const std::vector<int32_t>& order) {
  NodeLevels levels = LevelNodes(topology, order);
  levels_ = std::move(levels.level);
  level_count_ = levels.count;
}

// CollectNodes has to run first: the other three turn global ids into local ones through the
// tables it fills.
GraphPartition::Part GraphPartition::BuildPart(const GraphTopology& topology, const std::vector<int32_t>& order,
                                               int p) const {
  if (p < 0 || p >= part_count()) throw std::invalid_argument("part out of range");
  Part part;
  const std::vector<bool> boundary = CollectNodes(topology, p, &part);
  BuildLocalGraph(topology, &part);
  ListSteps(order, boundary, topology.variable_count(), p, &part);
  ListLinks(topology, order, p, &part);
  return part;
}

// Fills the owned and ghost lists and the index tables, and returns, by global node id, which of
// the part's steps write a message that another part reads. Ids are visited upward, so the lists
// come out sorted, as merging and searching require.
std::vector<bool> GraphPartition::CollectNodes(const GraphTopology& topology, int p, Part* out) const {
  const int num_var = topology.variable_count();
  const int num_factor = topology.factor_count();
  Part& part = *out;
  for (int i = 0; i < num_var; ++i) {
    if (owners_[i] == p) part.variables.push_back(i);
  }
  std::vector<bool> ghost_var(num_var, false);
  std::vector<bool> boundary(static_cast<size_t>(num_var) + num_factor, false);
  for (int f = 0; f < num_factor; ++f) {
    const int arity = topology.FactorArity(f);
    if (arity == 0) continue;
    const int32_t* vars = topology.FactorVariables(f);
    bool touches = factor_owners_[f] == p;
    // A factor is taken in when the part owns it or any of its variables; one owned elsewhere
    // becomes a ghost factor.
    for (int t = 0; t < arity; ++t) touches = touches || owners_[vars[t]] == p;
    if (!touches) continue;
    (factor_owners_[f] == p ? part.factors : part.ghost_factors).push_back(f);
    for (int t = 0; t < arity; ++t) {
      // Every foreign variable of such a factor becomes a ghost, even one whose messages this part
      // does not exchange, because the local factor needs all its positions filled.
      if (owners_[vars[t]] != p) ghost_var[vars[t]] = true;
      // A step of this part that writes what another part reads.
      if (owners_[vars[t]] == factor_owners_[f]) continue;
      // Example: an edge over variable 2 of part 0 and variable 5 of part 1 belongs to part 0.
      // There the factor's step is marked, since part 1 reads its message to 5; in part 1 the step
      // of variable 5 is marked, since part 0 reads its message.
      if (factor_owners_[f] == p) boundary[num_var + f] = true;
      if (owners_[vars[t]] == p) boundary[vars[t]] = true;
    }
  }
  for (int i = 0; i < num_var; ++i) {
    if (ghost_var[i]) part.ghost_variables.push_back(i);
  }
  part.local_variable = Merged(part.variables, part.ghost_variables);
  part.local_factor = Merged(part.factors, part.ghost_factors);
  // Tables over all global ids, with -1 for those outside the part, make each lookup a single read
  // at the cost of memory in the size of the whole graph.
  part.variable_index.assign(num_var, -1);
  for (size_t k = 0; k < part.local_variable.size(); ++k) {
    part.variable_index[part.local_variable[k]] = static_cast<int32_t>(k);
  }
  part.factor_index.assign(num_factor, -1);
  for (size_t k = 0; k < part.local_factor.size(); ++k) {
    part.factor_index[part.local_factor[k]] = static_cast<int32_t>(k);
  }
  return boundary;
}

// Copies labels and factors under local numbers. Walking local_factor in order gives the k-th
// added factor the local id k, the number that steps and links use.
void GraphPartition::BuildLocalGraph(const GraphTopology& topology, Part* out) {
  Part& part = *out;
  const int local_vars = static_cast<int>(part.local_variable.size());
  const int local_factors = static_cast<int>(part.local_factor.size());
  part.topology.Prepare(local_vars, local_factors, topology.label_count());
  for (int v = 0; v < local_vars; ++v) {
    const int known = topology.KnownLabel(part.local_variable[v]);
    part.topology.SetVariableLabel(v, known < 0 ? 0 : known, known < 0 ? 1 : 0);
  }
  for (int32_t f : part.local_factor) {
    const int32_t* vars = topology.FactorVariables(f);
    FactorFunction* func = topology.functions()[topology.FactorFunctionIndex(f)];
    int local[3] = {0, 0, 0};
    // Cannot give -1, since CollectNodes made every variable of a local factor either owned or a
    // ghost. For an edge the third entry stays 0 and is not used.
    for (int t = 0; t < topology.FactorArity(f); ++t) local[t] = part.LocalVariable(vars[t]);
    if (topology.FactorArity(f) == 2) {
      part.topology.AddEdgeFactor(local[0], local[1], func);
    } else {
      part.topology.AddTriangleFactor(local[0], local[1], local[2], func);
    }
  }
}

// The whole graph's order over the local nodes, and the owned steps by
// level in that order, the boundary steps of each level first: their
// messages can be on their way while the others run.
void GraphPartition::ListSteps(const std::vector<int32_t>& order, const std::vector<bool>& boundary, int num_var,
                               int p, Part* out) const {
  Part& part = *out;
  const int local_vars = static_cast<int>(part.local_variable.size());
  const size_t levels = static_cast<size_t>(level_count_);
  // A counting sort: the first walk counts the owned steps of each level, the second puts each in
  // its place. Both follow the order, so steps of one level and kind keep their relative sequence.
  std::vector<uint32_t> count(levels, 0);
  std::vector<uint32_t> boundary_count(levels, 0);
  std::vector<int32_t> owned;  // global ids, in order
  for (int32_t id : order) {
    const bool factor = id >= num_var;
    const int local = factor ? part.LocalFactor(id - num_var) : part.LocalVariable(id);
    if (local < 0) continue;
    // The order covers ghosts too, while the steps below leave them out: other parts run those.
    part.order.push_back(factor ? local_vars + local : local);
    if ((factor ? factor_owners_[id - num_var] : owners_[id]) != p) continue;
    owned.push_back(id);
    ++count[levels_[id]];
    if (boundary[id]) ++boundary_count[levels_[id]];
  }
  part.level_start.assign(levels + 1, 0);
  part.boundary_end.assign(levels, 0);
  for (size_t l = 0; l < levels; ++l) {
    // Level counts {3, 2} with boundary counts {1, 2} give level_start {0, 3, 5} and boundary_end
    // {1, 5}: level 0 has its boundary step at 0 and inner ones at 1 and 2, and level 1 has only
    // boundary steps.
    part.level_start[l + 1] = part.level_start[l] + count[l];
    part.boundary_end[l] = part.level_start[l] + boundary_count[l];
  }
  part.steps.assign(part.level_start.back(), 0);
  // One write cursor per level for each kind: boundary steps fill from the level's start, inner
  // ones from where the boundary steps end.
  std::vector<uint32_t> next_boundary(part.level_start.begin(), part.level_start.end() - 1);
  std::vector<uint32_t> next_inner(part.boundary_end);
  for (int32_t id : owned) {
    const bool factor = id >= num_var;
    const int local = factor ? local_vars + part.LocalFactor(id - num_var) : part.LocalVariable(id);
    part.steps[(boundary[id] ? next_boundary : next_inner)[levels_[id]]++] = local;
  }
}

// Where a factor and one of its variables lie in different parts, each
// side's message crosses at the level of the step that writes it. Only
// the first position of a variable a factor holds twice is written.
// Every part lists its own in the same walk of the order, so that the two
// sides of a link list its messages alike.
void GraphPartition::ListLinks(const GraphTopology& topology, const std::vector<int32_t>& order, int p,
                               Part* part) const {
  // Finds the link to peer or adds it. The reference holds only until the next link is added to
  // the same list, so it is used at once.
  const auto link = [](std::vector<Link>* links, int peer) -> Link& {
    for (Link& l : *links) {
      if (l.peer == peer) return l;
    }
    links->push_back({peer, {}});
    return links->back();
  };
  // One boundary message of global factor f, written at level by part
  // from and read by part to.
  const auto transfer = [&](int level, int from, int to, int f, int slot) {
    // from and to always differ here, so at most one of the two lines applies. Each side names the
    // factor by its own local id, but the slot is the same on both.
    if (from == p) link(&part->sends[level], to).messages.push_back({part->LocalFactor(f), slot});
    if (to == p) link(&part->receives[level], from).messages.push_back({part->LocalFactor(f), slot});
  };
  // Every level gets an entry, if only an empty one, so that the lists can be indexed by level
  // directly.
  part->sends.assign(level_count_, {});
  part->receives.assign(level_count_, {});
  const int num_var = topology.variable_count();
  // Only factors are walked, as each crossing message belongs to one of them; the messages that
  // variables write are listed here as well, under the variable's level.
  for (int32_t id : order) {
    if (id < num_var) continue;
    const int f = id - num_var;
    const int arity = topology.FactorArity(f);
    const int owner = factor_owners_[f];
    for (int t = 0; t < arity; ++t) {
      const int v = topology.FactorVariables(f)[t];
      // Skips positions whose variable lives with the factor, and repeats of a variable, which
      // would send the same message twice.
      if (owners_[v] == owner || FirstPosition(topology, f, t) != t) continue;
      if (owner != p && owners_[v] != p) continue;
      // For position 1 of an edge the factor's message takes slot 3, at the factor's level, and
      // the variable's takes slot 2, in the other direction, at the variable's level.
      transfer(levels_[num_var + f], owner, owners_[v], f, 2 * t + 1);
      transfer(levels_[v], owners_[v], owner, f, 2 * t);
    }
  }
}
