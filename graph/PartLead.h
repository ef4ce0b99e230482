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
  // Every other part is built here, one at a time, and handed to deliver.
  // The topology is not kept; its functions are used by part 0's runs.
  // The exchange is part 0's endpoint, not owned.
  PartLead(const GraphTopology& topology, const std::vector<int32_t>& order, std::vector<int32_t> owners,
           int num_parts, MessageExchange* exchange, const Deliver& deliver);
  PartLead(const PartLead&) = delete;
  PartLead& operator=(const PartLead&) = delete;

  // Part 0's passes on team when it has more than one member.
  Outcome Run(PropagationKind kind, PassLimits limits, bool clamped, bool reset, MessageLayout* layout,
              WorkTeam* team) override;

 private:
  // What a part owns, in global ids, and its blocks' size in doubles:
  // part 0's in the order of the passes, another's in the order of its
  // steps, in which its server keeps them.
  struct Peer {
    std::vector<int32_t> variables;
    std::vector<int32_t> factors;
    size_t block_values = 0;
  };

  // Where the layout holds the block of factor f.
  double* BlockStart(int f, MessageLayout* layout) const;
  // The block of factor f, from values into the layout.
  void PlaceBlock(int f, const double* values, MessageLayout* layout) const;

  GraphPartition partition_;
  PartitionedPropagation own_;
  MessageExchange* exchange_;
  int num_label_;
  std::vector<uint8_t> arity_;  // by factor
  std::vector<Peer> peers_;     // by part
  // Part 0's unary potentials and blocks, in the order peers_[0] lists
  // its variables and factors.
  std::vector<double*> own_unaries_;
  std::vector<const double*> own_blocks_;
  std::vector<double> buffer_;
};

#endif
