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

PartServer::PartServer(const GraphTopology& topology, const std::vector<int32_t>& order, std::vector<int32_t> owners,
                       int num_parts, int part)
    : partition_(topology, order, std::move(owners), num_parts, part),
      own_(&partition_, part),
      num_label_(topology.label_count()) {
  const size_t L = static_cast<size_t>(num_label_);
  const GraphPartition::Part& mine = partition_.part(part);
  // The owned nodes in the order of the passes, as the lead lists them.
  const int num_var = topology.variable_count();
  for (int32_t id : order) {
    if (id < num_var) {
      if (partition_.VariableOwner(id) == part) unaries_.push_back(own_.Unary(id));
      continue;
    }
    if (partition_.FactorOwner(id - num_var) != part) continue;
    const int f = id - num_var;
    blocks_.push_back(own_.FactorBlock(f));
    block_sizes_.push_back(static_cast<uint32_t>(2 * mine.topology.FactorArity(mine.LocalFactor(f)) * L));
    block_values_ += block_sizes_.back();
  }
  buffer_.resize(std::max(block_values_, unaries_.size() * L));
}

void PartServer::Serve(const Command& command, MessageExchange* exchange, WorkTeam* team) {
  const size_t L = static_cast<size_t>(num_label_);
  exchange->Receive(0, buffer_.data(), unaries_.size() * L);
  // The reset first: it sets the unary potentials too.
  if (command.reset) own_.ResetToUniform();
  for (size_t k = 0; k < unaries_.size(); ++k) std::copy(&buffer_[k * L], &buffer_[k * L] + L, unaries_[k]);
  own_.GatherTables();
  own_.Propagate(command.kind, command.limits, command.clamped, exchange, team);
  double* block = buffer_.data();
  for (size_t k = 0; k < blocks_.size(); ++k) {
    std::copy(blocks_[k], blocks_[k] + block_sizes_[k], block);
    block += block_sizes_[k];
  }
  exchange->Send(0, buffer_.data(), block_values_);
}
