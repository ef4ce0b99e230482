#ifndef LANTHIX_GRAPH_PARTSERVER_H
#define LANTHIX_GRAPH_PARTSERVER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graph/BeliefPropagation.h"
#include "graph/GraphPartition.h"
#include "graph/GraphTopology.h"
#include "graph/MessageExchange.h"
#include "graph/PartitionedPropagation.h"

// One part, other than part 0, of a graph whose runs a PartLead leads: it
// keeps its own part only, and serves each run the lead announces.
class PartServer {
 public:
  // How a run goes, as the lead's graph was asked; in kWords doubles, so
  // that it travels with the values.
  struct Command {
    PropagationKind kind;
    PassLimits limits;
    bool clamped;
    bool reset;
  };
  static constexpr size_t kWords = 5;
  static void Encode(const Command& command, double* words);
  static Command Decode(const double* words);

  // A part as PartLead delivers it (here, or from the lead's process):
  // nothing of the whole graph is needed.
  explicit PartServer(GraphPartition::Part part);
  PartServer(const PartServer&) = delete;
  PartServer& operator=(const PartServer&) = delete;

  // One run, with the lead and every other part, each at its endpoint of
  // the same exchange: the unary potentials of the part's variables from
  // part 0, the passes, the blocks of its factors back to part 0. The
  // passes are shared among team's members when it has more than one.
  void Serve(const Command& command, MessageExchange* exchange, WorkTeam* team = nullptr);

 private:
  GraphPartition::Part part_;
  PartitionedPropagation own_;
  int num_label_;
  size_t unary_values_ = 0;
  size_t block_values_ = 0;
};

#endif
