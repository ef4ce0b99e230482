#ifndef LANTHIX_GRAPH_GRAPHPARTITION_H
#define LANTHIX_GRAPH_GRAPHPARTITION_H

#include <cstdint>
#include <vector>

#include "graph/GraphTopology.h"

// One graph cut into parts that propagate side by side and still give the
// one-process messages to the bit. Each variable has an owning part; each
// factor belongs to the part of its first variable. A part steps only what
// it owns, level by level as the whole graph's level schedule has them (a
// node's level is one more than the highest level of its neighbours
// earlier in the propagation order), so between two levels the messages
// written at the first that another part reads must reach it: a factor's
// message to a variable owned elsewhere, and a variable's message to a
// factor owned elsewhere. Every part keeps a copy (a ghost) of the blocks
// of the factors owned elsewhere that its variables read and write, and
// knows the variables owned elsewhere that its factors hold.
class GraphPartition {
 public:
  // A message of a factor block: the local factor id and the message's
  // place in the block (2t: from the variable at position t, 2t + 1: to it).
  struct BoundaryMessage {
    int32_t factor;
    int32_t slot;
  };
  // The messages one level sends to (or receives from) one other part, in
  // the order both sides list them: by the factor's place in the
  // propagation order, then slot. Each side's arrays follow that order
  // closely, so packing and unpacking a level walk them front to back.
  struct Link {
    int peer;
    std::vector<BoundaryMessage> messages;
  };
  // What one part holds. Its local graph has the owned and the ghost nodes,
  // each kind in global id order, so a variable meets its factors in the
  // same order as in the whole graph.
  struct Part {
    std::vector<int32_t> variables;        // global ids, owned
    std::vector<int32_t> factors;          // global factor indices, owned
    std::vector<int32_t> ghost_factors;    // owned elsewhere, touching owned variables
    // Owned elsewhere, held by a factor above: the owned factors read what
    // they send, and the local graph names every variable of its factors.
    // They take no steps.
    std::vector<int32_t> ghost_variables;
    GraphTopology topology;                // local: owned and ghost nodes
    std::vector<int32_t> local_variable;   // by local variable id: its global id
    std::vector<int32_t> local_factor;     // by local factor id: its global factor index
    std::vector<int32_t> order;            // local node ids, in the whole graph's order
    // The owned steps by level, as local node ids: level l is
    // steps[level_start[l] .. level_start[l + 1]), the steps that write
    // what another part reads first, up to boundary_end[l], each group
    // in the whole graph's order.
    std::vector<int32_t> steps;
    std::vector<uint32_t> level_start;
    std::vector<uint32_t> boundary_end;
    // By level: what the level's steps write that other parts read, and
    // what this part receives from the others' steps of that level.
    std::vector<std::vector<Link>> sends;
    std::vector<std::vector<Link>> receives;
    // Local id of a global variable or factor, -1 when the part holds
    // neither it nor a ghost of it. A part without the index arrays below
    // (one that came as bytes: they are as long as the whole graph) finds
    // it by a search of local_variable or local_factor.
    int LocalVariable(int global) const;
    int LocalFactor(int global) const;
    // The same by global id, for the whole graph: looked up once for every
    // node as a part is built and laid out, a search each would take
    // seconds on a graph of millions. Empty in a part that came as bytes.
    std::vector<int32_t> variable_index;
    std::vector<int32_t> factor_index;
    // Frees the ids, the order, the steps and the links, which a part's
    // propagation reads only as it is laid out: on a large part about a
    // fifth of what it keeps. Only the topology and the levels' bounds
    // stay; LocalVariable and LocalFactor find nothing after.
    void ReleaseIdsAndLinks();
  };

  // owners: the part of each variable, 0 .. num_parts - 1; order: the
  // propagation order of topology (every node id once). The topology's
  // labels and functions are copied into the parts' graphs as they stand;
  // the topology itself is not kept.
  // only: the one part to build (a process that runs one part needs no
  // other), kAllParts, or kNoParts for the whole graph's owners and levels
  // alone, from which BuildPart builds any part. A part not built is empty.
  static constexpr int kAllParts = -1;
  static constexpr int kNoParts = -2;
  GraphPartition(const GraphTopology& topology, const std::vector<int32_t>& order, std::vector<int32_t> owners,
                 int num_parts, int only = kAllParts);

  // Part p as the constructor builds it, for a holder of its own: the
  // topology and order the partition was made of, which must still hold
  // their factors' variables.
  Part BuildPart(const GraphTopology& topology, const std::vector<int32_t>& order, int p) const;

  int part_count() const { return static_cast<int>(parts_.size()); }
  const Part& part(int p) const { return parts_[p]; }
  bool built(int p) const { return only_ == kAllParts || only_ == p; }
  int level_count() const { return level_count_; }
  int VariableOwner(int i) const { return owners_[i]; }
  // The part of factor f's first variable; -1 for a factor never filled,
  // which no part holds.
  int FactorOwner(int f) const { return factor_owners_[f]; }
  // Level of node id in the whole graph's schedule.
  int Level(int id) const { return levels_[id]; }

  // The first position of factor f's variables that holds the same variable
  // as position t: where steps deliver for a variable a factor holds twice.
  static int FirstPosition(const GraphTopology& topology, int f, int t);

 private:
  void ComputeLevels(const GraphTopology& topology, const std::vector<int32_t>& order);
  // Part p's owned and ghost nodes; returns by node id whether a step of
  // p writes a message another part reads.
  std::vector<bool> CollectNodes(const GraphTopology& topology, int p, Part* part) const;
  static void BuildLocalGraph(const GraphTopology& topology, Part* part);
  void ListSteps(const std::vector<int32_t>& order, const std::vector<bool>& boundary, int num_var, int p,
                 Part* part) const;
  void ListLinks(const GraphTopology& topology, const std::vector<int32_t>& order, int p, Part* part) const;

  int only_;
  std::vector<int32_t> owners_;
  std::vector<int32_t> factor_owners_;
  std::vector<int32_t> levels_;  // by node id
  int level_count_ = 0;
  std::vector<Part> parts_;
};

#endif
