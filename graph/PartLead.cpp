#include "graph/PartLead.h"

#include <algorithm>
#include <utility>

PartLead::PartLead(const GraphTopology& topology, const std::vector<int32_t>& order, std::vector<int32_t> owners,
                   int num_parts, MessageExchange* exchange, const Deliver& deliver)
    : partition_(topology, order, std::move(owners), num_parts, 0),
      own_(&partition_, 0),
      exchange_(exchange),
      num_label_(topology.label_count()),
      arity_(topology.factor_count()),
      peers_(num_parts) {
  const size_t L = static_cast<size_t>(num_label_);
  for (int f = 0; f < topology.factor_count(); ++f) arity_[f] = static_cast<uint8_t>(topology.FactorArity(f));
  // Part 0's variables and factors in the order of the passes, which is
  // the order of its arrays: they are read and written in sequence.
  const int num_var = topology.variable_count();
  Peer& own = peers_[0];
  for (int32_t id : order) {
    const bool factor = id >= num_var;
    const int owner = factor ? partition_.FactorOwner(id - num_var) : partition_.VariableOwner(id);
    if (owner != 0) continue;
    if (!factor) {
      own.variables.push_back(id);
      own_unaries_.push_back(own_.Unary(id));
      continue;
    }
    own.factors.push_back(id - num_var);
    own.block_values += 2 * arity_[id - num_var] * L;
    own_blocks_.push_back(own_.FactorBlock(id - num_var));
  }
  // Another part's server keeps its steps' unaries and blocks first, in
  // step order: they travel straight from and into its arrays.
  size_t widest = 0;
  for (int p = 1; p < num_parts; ++p) {
    GraphPartition::Part part = partition_.BuildPart(topology, order, p);
    Peer& peer = peers_[p];
    const int local_vars = part.topology.variable_count();
    for (int32_t id : part.steps) {
      if (id < local_vars) {
        peer.variables.push_back(part.local_variable[id]);
        continue;
      }
      const int32_t f = part.local_factor[id - local_vars];
      peer.factors.push_back(f);
      peer.block_values += 2 * arity_[f] * L;
    }
    // Room for the unary potentials sent; the blocks that come back go
    // straight to the layout, piece by piece.
    widest = std::max(widest, peer.variables.size() * L);
    deliver(p, std::move(part));
  }
  buffer_.resize(widest);
}

double* PartLead::BlockStart(int f, MessageLayout* layout) const {
  return layout->messages.data() + layout->FactorBase(layout->frank[f]) * static_cast<size_t>(num_label_);
}

void PartLead::PlaceBlock(int f, const double* values, MessageLayout* layout) const {
  std::copy(values, values + 2 * arity_[f] * static_cast<size_t>(num_label_), BlockStart(f, layout));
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
    // The blocks in the order the part lists its factors; a piece may end
    // inside a block, which the next one finishes.
    const std::vector<int32_t>& owned = peers_[p].factors;
    size_t k = 0;
    size_t within = 0;
    exchange_->ReceivePieces(static_cast<int>(p), peers_[p].block_values, [&](const double* values, size_t count) {
      while (count > 0) {
        const int f = owned[k];
        const size_t size = 2 * arity_[f] * L;
        const size_t taken = std::min(size - within, count);
        std::copy(values, values + taken, BlockStart(f, layout) + within);
        values += taken;
        count -= taken;
        within += taken;
        if (within == size) {
          ++k;
          within = 0;
        }
      }
    });
  }
  return {own_.LastPassCount(), own_.LastChange()};
}
