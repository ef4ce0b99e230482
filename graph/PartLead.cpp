#include "graph/PartLead.h"

#include <algorithm>
#include <utility>

PartLead::PartLead(const GraphTopology& topology, const std::vector<int32_t>& order, std::vector<int32_t> owners,
                   int num_parts, MessageExchange* exchange)
    : partition_(topology, order, std::move(owners), num_parts, 0),
      own_(&partition_, 0),
      exchange_(exchange),
      num_label_(topology.label_count()),
      arity_(topology.factor_count()),
      peers_(num_parts) {
  const size_t L = static_cast<size_t>(num_label_);
  for (int i = 0; i < topology.variable_count(); ++i) {
    const int owner = partition_.VariableOwner(i);
    if (owner != 0) peers_[owner].variables.push_back(i);
  }
  size_t widest = 0;
  for (int f = 0; f < topology.factor_count(); ++f) {
    arity_[f] = static_cast<uint8_t>(topology.FactorArity(f));
    const int owner = partition_.FactorOwner(f);
    if (owner <= 0) continue;
    peers_[owner].factors.push_back(f);
    peers_[owner].block_values += 2 * arity_[f] * L;
  }
  for (const Peer& peer : peers_) widest = std::max({widest, peer.block_values, peer.variables.size() * L});
  buffer_.resize(widest);
}

void PartLead::PlaceBlock(int f, const double* values, MessageLayout* layout) const {
  const size_t L = static_cast<size_t>(num_label_);
  std::copy(values, values + 2 * arity_[f] * L, layout->messages.data() + layout->FactorBase(layout->frank[f]) * L);
}

SplitPropagation::Outcome PartLead::Run(PropagationKind kind, PassLimits limits, bool clamped, bool reset,
                                        MessageLayout* layout) {
  const size_t L = static_cast<size_t>(num_label_);
  const double* unary = layout->unary.data();
  for (size_t p = 1; p < peers_.size(); ++p) {
    const std::vector<int32_t>& variables = peers_[p].variables;
    for (size_t k = 0; k < variables.size(); ++k) {
      const double* from = unary + static_cast<size_t>(layout->vrank[variables[k]]) * L;
      std::copy(from, from + L, &buffer_[k * L]);
    }
    exchange_->Send(static_cast<int>(p), buffer_.data(), variables.size() * L);
  }
  if (reset) own_.ResetToUniform();
  for (int32_t i : partition_.part(0).variables) {
    const double* from = unary + static_cast<size_t>(layout->vrank[i]) * L;
    std::copy(from, from + L, own_.Unary(i));
  }
  own_.GatherTables();
  own_.Propagate(kind, limits, clamped, exchange_);
  for (int32_t f : partition_.part(0).factors) PlaceBlock(f, own_.FactorBlock(f), layout);
  for (size_t p = 1; p < peers_.size(); ++p) {
    exchange_->Receive(static_cast<int>(p), buffer_.data(), peers_[p].block_values);
    const double* block = buffer_.data();
    for (int32_t f : peers_[p].factors) {
      PlaceBlock(f, block, layout);
      block += 2 * arity_[f] * L;
    }
  }
  return {own_.LastPassCount(), own_.LastChange()};
}
