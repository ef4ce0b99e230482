#ifndef LANTHIX_GRAPH_PARTLEAD_H
#define LANTHIX_GRAPH_PARTLEAD_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "graph/GraphPartition.h"
#include "graph/GraphTopology.h"
#include "graph/MessageExchange.h"
#include "graph/PartitionedPropagation.h"
#include "graph/SplitPropagation.h"

// The runs of a whole graph (its BeliefPropagation's, through SetSplit) done
// by the parts of a partition of it: part 0 here, every other part by a
// PartServer at its endpoint of the exchange. A run hands each part the
// unary potentials of its own variables, all parts propagate together, and
// each sends back the blocks of the factors it owns, which the owner holds
// as the one-process run leaves them: the whole graph's layout then holds
// that run's messages, bit for bit. Before each run the servers must be told
// which graph runs and how (see PartServer); this object only trades values.
class PartLead final : public SplitPropagation {
 public:
  // Each part other than 0, as built, for its server: a PartServer of it
  // serves this lead. Called once per part, in part order.
  using Deliver = std::function<void(int part, GraphPartition::Part&& built)>;
  // The graph's topology (still with its factors' variables) and order,
  // and the owners of its variables (as PartitionVariables gives them).
  // Every other part is built here, one at a time, and handed to deliver;
  // part 0 is built last and keeps, once laid out, only what its passes
  // read. The topology is not kept; its functions are used by part 0's
  // runs. The exchange is part 0's endpoint, not owned.
  PartLead(const GraphTopology& topology, const std::vector<int32_t>& order, std::vector<int32_t> owners,
           int num_parts, MessageExchange* exchange, const Deliver& deliver);
  PartLead(const PartLead&) = delete;
  PartLead& operator=(const PartLead&) = delete;

  // Part 0's passes on team when it has more than one member.
  Outcome Run(PropagationKind kind, PassLimits limits, bool clamped, bool reset, MessageLayout* layout,
              WorkTeam* team) override;

 private:
  // What a part owns, in global ids, and its blocks' size in doubles, in
  // the order of its steps: its arrays hold them first in that order, so
  // they travel straight from and into them.
  struct Peer {
    std::vector<int32_t> variables;
    std::vector<int32_t> factors;
    size_t block_values = 0;
  };

  // Builds and delivers the parts other than 0, noting each in peers_,
  // and returns part 0: the whole graph's owners and levels, which only
  // the building reads, are gone before part 0 is laid out.
  GraphPartition::Part BuildParts(const GraphTopology& topology, const std::vector<int32_t>& order,
                                  std::vector<int32_t> owners, int num_parts, const Deliver& deliver);
  // peers_[p] from part p's steps.
  void NoteSteps(const GraphPartition::Part& part, int p);
  // Where the layout holds the block of factor f.
  double* BlockStart(int f, MessageLayout* layout) const;

  MessageExchange* exchange_;
  int num_label_;
  std::vector<uint8_t> arity_;  // by factor
  std::vector<Peer> peers_;     // by part
  GraphPartition::Part part_;   // part 0
  PartitionedPropagation own_;
  // The unary potentials of the part being sent.
  std::vector<double> buffer_;
};

#endif
