/*
 * Splits a graph's runs among parts. The constructor builds the parts, hands all but part 0 to
 * deliver, and records in peers_ which global nodes each part steps, in step order. Run sends
 * every other part its unary potentials, propagates part 0, then copies all finished blocks into
 * the whole graph's layout. No ids travel with the values: they are matched by position alone, so
 * both ends must keep to the same step order.
 */
#include "graph/PartLead.h"

#include <algorithm>
#include <utility>

namespace {

std::vector<uint8_t> Arities(const GraphTopology& topology) {
  std::vector<uint8_t> arity(topology.factor_count());
  for (int f = 0; f < topology.factor_count(); ++f) arity[f] = static_cast<uint8_t>(topology.FactorArity(f));
  return arity;
}

}  // namespace

// num_label_, arity_ and peers_ must stay declared before part_, since initialising part_ runs
// BuildParts, whose NoteSteps calls use all three.
PartLead::PartLead(const GraphTopology& topology, const std::vector<int32_t>& order, std::vector<int32_t> owners,
                   int num_parts, MessageExchange* exchange, const Deliver& deliver)
    : exchange_(exchange),
      num_label_(topology.label_count()),
      arity_(Arities(topology)),
      peers_(num_parts),
      part_(BuildParts(topology, order, std::move(owners), num_parts, deliver)),
      own_(part_) {
  // Reads the part's steps and its local-to-global ids, so it comes before the releases below.
  NoteSteps(part_, 0);
  // The runs go by the layout's ranks and by peers_ from here on, as a
  // server's do (see PartServer).
  part_.topology.ReleaseFactorVariables();
  own_.KeepPassesOnly();
  part_.ReleaseIdsAndLinks();
  size_t widest = 0;
  for (int p = 1; p < num_parts; ++p) widest = std::max(widest, peers_[p].variables.size());
  buffer_.resize(widest * static_cast<size_t>(num_label_));
}

GraphPartition::Part PartLead::BuildParts(const GraphTopology& topology, const std::vector<int32_t>& order,
                                          std::vector<int32_t> owners, int num_parts, const Deliver& deliver) {
  const GraphPartition partition(topology, order, std::move(owners), num_parts, GraphPartition::kNoParts);
  for (int p = 1; p < num_parts; ++p) {
    GraphPartition::Part part = partition.BuildPart(topology, order, p);
    // Noted before the move, after which the part's vectors belong to deliver.
    NoteSteps(part, p);
    deliver(p, std::move(part));
  }
  return partition.BuildPart(topology, order, 0);
}

void PartLead::NoteSteps(const GraphPartition::Part& part, int p) {
  const size_t L = static_cast<size_t>(num_label_);
  Peer& peer = peers_[p];
  const int local_vars = part.topology.variable_count();
  for (int32_t id : part.steps) {
    if (id < local_vars) {
      peer.variables.push_back(part.local_variable[id]);
      continue;
    }
    const int32_t f = part.local_factor[id - local_vars];
    peer.factors.push_back(f);
    // Two messages an edge: with 3 labels, a factor of arity 2 adds 2 * 2 * 3 = 12 doubles.
    peer.block_values += 2 * arity_[f] * L;
  }
}

double* PartLead::BlockStart(int f, MessageLayout* layout) const {
  return layout->messages.data() + layout->FactorBase(layout->frank[f]) * static_cast<size_t>(num_label_);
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
    // buffer_ is refilled for the next part, so the values must have been taken by the time Send
    // returns.
    exchange_->Send(static_cast<int>(p), buffer_.data(), variables.size() * L);
  }
  // The reset overwrites potentials as well as messages, so it must come before the unaries are
  // copied in.
  if (reset) own_.ResetToUniform();
  double* own_unary = own_.StepUnaries();
  for (int32_t i : peers_[0].variables) {
    const double* from = unary + static_cast<size_t>(layout->vrank[i]) * L;
    own_unary = std::copy(from, from + L, own_unary);
  }
  own_.GatherTables();
  own_.Propagate(kind, limits, clamped, exchange_, team);
  const double* own_block = own_.StepBlocks();
  for (int32_t f : peers_[0].factors) {
    const size_t size = 2 * arity_[f] * L;
    std::copy(own_block, own_block + size, BlockStart(f, layout));
    own_block += size;
  }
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
        // With blocks of 8 doubles, a piece of 12 fills the first and puts 4 into the second; the
        // next piece resumes at within = 4.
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
