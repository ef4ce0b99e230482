#include "graph/PartServer.h"

#include <algorithm>
#include <utility>

void PartServer::Encode(const Command& command, double* words) {
  words[0] = command.kind == PropagationKind::kMaxProduct ? 1.0 : 0.0;
  words[1] = command.limits.max_passes;
  words[2] = command.limits.tolerance;
  words[3] = command.clamped ? 1.0 : 0.0;
  words[4] = command.reset ? 1.0 : 0.0;
}

PartServer::Command PartServer::Decode(const double* words) {
  Command command;
  command.kind = words[0] != 0.0 ? PropagationKind::kMaxProduct : PropagationKind::kSumProduct;
  command.limits = {static_cast<int>(words[1]), words[2]};
  command.clamped = words[3] != 0.0;
  command.reset = words[4] != 0.0;
  return command;
}

PartServer::PartServer(GraphPartition::Part part)
    : part_(std::move(part)), own_(part_), num_label_(part_.topology.label_count()) {
  const size_t L = static_cast<size_t>(num_label_);
  unary_values_ = part_.variables.size() * L;
  const int local_vars = part_.topology.variable_count();
  for (int32_t id : part_.steps) {
    if (id >= local_vars) block_values_ += 2 * static_cast<size_t>(part_.topology.FactorArity(id - local_vars)) * L;
  }
  // The layout holds the factors' links from here on, and the placed
  // links the boundary messages; the ids, the order and the steps were
  // read to build them, and the serving never looks a node up.
  part_.topology.ReleaseFactorVariables();
  own_.KeepPassesOnly();
  part_.ReleaseIdsAndLinks();
}

// The lead sends the unary potentials and takes the blocks in the order of
// the part's steps, in which the arrays hold them first: they travel
// straight into and out of the arrays.
void PartServer::Serve(const Command& command, MessageExchange* exchange, WorkTeam* team) {
  if (command.reset) own_.ResetToUniform();
  exchange->Receive(0, own_.StepUnaries(), unary_values_);
  own_.GatherTables();
  own_.Propagate(command.kind, command.limits, command.clamped, exchange, team);
  exchange->SendAndWait(0, own_.StepBlocks(), block_values_);
}
