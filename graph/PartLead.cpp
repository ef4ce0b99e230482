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
  for (int f = 0; f < topology.factor_count(); ++f) arity_[f] = static_cast<uint8_t>(topology.FactorArity(f));
  // Every part's variables and factors in the order of the passes, which
  // is the order of the arrays both here and in the parts: they are read
  // and written in sequence on both sides.
  const int num_var = topology.variable_count();
  for (int32_t id : order) {
    const bool factor = id >= num_var;
    const int owner = factor ? partition_.FactorOwner(id - num_var) : partition_.VariableOwner(id);
    if (owner < 0) continue;
    Peer& peer = peers_[owner];
    if (!factor) {
      peer.variables.push_back(id);
      if (owner == 0) own_unaries_.push_back(own_.Unary(id));
      continue;
    }
    const int f = id - num_var;
    peer.factors.push_back(f);
    peer.block_values += 2 * arity_[f] * L;
    if (owner == 0) own_blocks_.push_back(own_.FactorBlock(f));
  }
  size_t widest = 0;
  for (size_t p = 1; p < peers_.size(); ++p) {
    widest = std::max({widest, peers_[p].block_values, peers_[p].variables.size() * L});
  }
  buffer_.resize(widest);
}

void PartLead::PlaceBlock(int f, const double* values, MessageLayout* layout) const {
  const size_t L = static_cast<size_t>(num_label_);
  std::copy(values, values + 2 * arity_[f] * L, layout->messages.data() + layout->FactorBase(layout->frank[f]) * L);
}

SplitPropagation::Outcome PartLead::Run(PropagationKind kind, PassLimits limits, bool clamped, bool reset,
                                        MessageLayout* layout, WorkTeam* team) {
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
  const std::vector<int32_t>& variables = peers_[0].variables;
  for (size_t k = 0; k < variables.size(); ++k) {
    const double* from = unary + static_cast<size_t>(layout->vrank[variables[k]]) * L;
    std::copy(from, from + L, own_unaries_[k]);
  }
  own_.GatherTables();
  own_.Propagate(kind, limits, clamped, exchange_, team);
  const std::vector<int32_t>& factors = peers_[0].factors;
  for (size_t k = 0; k < factors.size(); ++k) PlaceBlock(factors[k], own_blocks_[k], layout);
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
