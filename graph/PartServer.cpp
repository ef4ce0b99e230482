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
      part_(part),
      num_label_(topology.label_count()) {
  const size_t L = static_cast<size_t>(num_label_);
  const GraphPartition::Part& mine = partition_.part(part);
  for (int32_t f : mine.factors) {
    block_values_ += 2 * static_cast<size_t>(mine.topology.FactorArity(mine.LocalFactor(f))) * L;
  }
  buffer_.resize(std::max(block_values_, mine.variables.size() * L));
}

void PartServer::Serve(const Command& command, MessageExchange* exchange) {
  const size_t L = static_cast<size_t>(num_label_);
  const GraphPartition::Part& mine = partition_.part(part_);
  exchange->Receive(0, buffer_.data(), mine.variables.size() * L);
  // The reset first: it sets the unary potentials too.
  if (command.reset) own_.ResetToUniform();
  for (size_t k = 0; k < mine.variables.size(); ++k) {
    std::copy(&buffer_[k * L], &buffer_[k * L] + L, own_.Unary(mine.variables[k]));
  }
  own_.GatherTables();
  own_.Propagate(command.kind, command.limits, command.clamped, exchange);
  double* block = buffer_.data();
  for (int32_t f : mine.factors) {
    const size_t size = 2 * static_cast<size_t>(mine.topology.FactorArity(mine.LocalFactor(f))) * L;
    const double* from = own_.FactorBlock(f);
    std::copy(from, from + size, block);
    block += size;
  }
  exchange->Send(0, buffer_.data(), block_values_);
}
