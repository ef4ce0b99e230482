#include "graph/PartitionedPropagation.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <utility>

#include "graph/ClaimedRanges.h"
#include "graph/FactorToVariable.h"

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

std::vector<uint64_t> Offsets(const MessageLayout& layout, const std::vector<GraphPartition::BoundaryMessage>& messages,
                              int num_label) {
  std::vector<uint64_t> offsets;
  offsets.reserve(messages.size());
  for (const GraphPartition::BoundaryMessage& m : messages) {
    offsets.push_back((layout.FactorBase(layout.frank[m.factor]) + static_cast<uint64_t>(m.slot)) *
                      static_cast<uint64_t>(num_label));
  }
  return offsets;
}

// The part's nodes with its steps first, as a pass takes them, then the
// ghosts in the whole graph's order: the arrays are laid out in this
// order, so that a level's steps read and write them front to back (in
// the whole graph's order a level's steps lie scattered among the other
// levels'). Where a node lies changes no value a step computes.
std::vector<int32_t> StepOrder(const GraphPartition::Part& part) {
  std::vector<int32_t> order(part.steps.begin(), part.steps.end());
  std::vector<bool> stepped(part.order.size(), false);
  for (int32_t id : part.steps) stepped[id] = true;
  for (int32_t id : part.order) {
    if (!stepped[id]) order.push_back(id);
  }
  return order;
}

}  // namespace

PartitionedPropagation::PartitionedPropagation(const GraphPartition* partition, int part)
    : PartitionedPropagation(partition->part(part)) {}

PartitionedPropagation::PartitionedPropagation(const GraphPartition::Part& part)
    : part_(part), num_label_(part_.topology.label_count()) {
  layout_.Place(StepOrder(part_), part_.topology, MessageLayout());
  layout_.MarkKnown(part_.topology);
  fetch_ = part_.topology.node_count() > GraphTopology::kFetchFrom;
  const int local_vars = part_.topology.variable_count();
  items_.reserve(part_.steps.size());
  for (int32_t id : part_.steps) {
    const bool factor = id >= local_vars;
    const int rank = factor ? layout_.frank[id - local_vars] : layout_.vrank[id];
    items_.push_back(static_cast<uint32_t>(rank) << 1 | (factor ? 1u : 0u));
  }
  CheckLevelRuns();
  // The widest link, and the widest level.
  size_t widest = 0, widest_level = 0;
  const auto place = [&](const std::vector<std::vector<GraphPartition::Link>>& links,
                         std::vector<std::vector<PlacedLink>>* placed) {
    widest = widest_level = 0;
    placed->resize(links.size());
    for (size_t l = 0; l < links.size(); ++l) {
      size_t level = 0;
      for (const GraphPartition::Link& link : links[l]) {
        (*placed)[l].push_back({link.peer, Offsets(layout_, link.messages, num_label_)});
        widest = std::max(widest, link.messages.size());
        level += link.messages.size();
      }
      widest_level = std::max(widest_level, level);
    }
  };
  place(part_.sends, &sends_);
  send_buffer_.resize(widest_level * static_cast<size_t>(num_label_));
  place(part_.receives, &receives_);
  buffer_.resize(widest * static_cast<size_t>(num_label_));
  scratch_.msg.assign(num_label_, 0.0);
  scratch_.in.assign(layout_.max_degree, nullptr);
  scratch_.boxes.assign(layout_.max_degree, nullptr);
  const size_t functions = part_.topology.functions().size();
  tables_.pair.assign(functions, nullptr);
  tables_.triple.assign(functions, nullptr);
  tables_.columns.assign(functions, nullptr);
}

// StepRange takes a level's steps as one run of ranks; the layout above
// makes them so, and a part laid out otherwise would step the wrong nodes.
void PartitionedPropagation::CheckLevelRuns() const {
  for (size_t l = 0; l + 1 < part_.level_start.size(); ++l) {
    for (uint32_t n = part_.level_start[l] + 1; n < part_.level_start[l + 1]; ++n) {
      if (items_[n] != items_[n - 1] + 2) throw std::logic_error("a level's steps are not consecutive ranks");
    }
  }
}

void PartitionedPropagation::KeepPassesOnly() {
  // The steps go by rank; only the lookups turn ids into ranks.
  layout_.vrank.Free();
  layout_.frank.Free();
}

void PartitionedPropagation::ResetToUniform() {
  const double uniform = 1.0 / num_label_;
  std::fill(layout_.unary.data(), layout_.unary.data() + layout_.unary.size(), uniform);
  std::fill(layout_.messages.data(), layout_.messages.data() + layout_.messages.size(), uniform);
}

// The owned variables all take steps, which the layout places before the
// ghosts: a rank below their count is an owned variable's.
int PartitionedPropagation::OwnedRank(int i) const {
  const int local = part_.LocalVariable(i);
  if (local < 0) return -1;
  const int r = layout_.vrank[local];
  return static_cast<size_t>(r) < part_.variables.size() ? r : -1;
}

double* PartitionedPropagation::Unary(int i) {
  const int r = OwnedRank(i);
  return r < 0 ? nullptr : &layout_.unary[static_cast<size_t>(r) * num_label_];
}

const double* PartitionedPropagation::Marginal(int i) const {
  const int r = OwnedRank(i);
  return r < 0 ? nullptr : &layout_.unary[static_cast<size_t>(r) * num_label_];
}

const double* PartitionedPropagation::FactorBlock(int f) const {
  const int local = part_.LocalFactor(f);
  if (local < 0) return nullptr;
  return layout_.messages.data() + layout_.FactorBase(layout_.frank[local]) * num_label_;
}

// As the one-process run gathers them: each function's table where it
// covers every code of its arity, and an edge's columns of it.
void PartitionedPropagation::GatherTables() {
  const std::vector<FactorFunction*>& functions = part_.topology.functions();
  const int L = num_label_;
  const int pair_codes = L * L;
  const int triple_codes = pair_codes * L;
  const size_t count = functions.size();
  tables_.pair.assign(count, nullptr);
  tables_.triple.assign(count, nullptr);
  tables_.columns.assign(count, nullptr);
  for (size_t k = 0; k < count; ++k) {
    const PotentialTable table = functions[k]->CurrentTable();
    tables_.pair[k] = table.values != nullptr && table.size >= pair_codes ? table.values : nullptr;
    tables_.triple[k] = table.values != nullptr && table.size >= triple_codes ? table.values : nullptr;
  }
  if (L != 2 && L != 3) return;
  const size_t size = 2 * static_cast<size_t>(L) * L;
  tables_.column_values.resize(count * size);
  for (size_t k = 0; k < count; ++k) {
    if (tables_.pair[k] == nullptr) continue;
    FactorToVariable::EdgeColumns(tables_.pair[k], L, &tables_.column_values[k * size]);
    tables_.columns[k] = &tables_.column_values[k * size];
  }
}

void PartitionedPropagation::Propagate(PropagationKind kind, PassLimits limits, bool clamped,
                                       MessageExchange* exchange, WorkTeam* team) {
  passes_ = 0;
  // As a graph in one process shares its passes: only a graph large
  // enough that the barriers cost little beside its steps.
  if (team != nullptr && (team->size() < 2 || part_.topology.node_count() < kShareFrom)) team = nullptr;
  if (team != nullptr && team_scratch_.size() + 1 < static_cast<size_t>(team->size())) {
    team_scratch_.resize(team->size() - 1, scratch_);
  }
  const NodeSteps steps = Steps(clamped);
  if (kind == PropagationKind::kMaxProduct) {
    RunPasses<true>(steps, limits, exchange, team);
  } else {
    RunPasses<false>(steps, limits, exchange, team);
  }
}

template <bool kMaxProduct>
void PartitionedPropagation::RunPasses(const NodeSteps& steps, PassLimits limits, MessageExchange* exchange,
                                       WorkTeam* team) {
  switch (num_label_) {
    case 2:
      RunPassesFor<kMaxProduct, 2>(steps, limits, exchange, team);
      break;
    case 3:
      RunPassesFor<kMaxProduct, 3>(steps, limits, exchange, team);
      break;
    default:
      RunPassesFor<kMaxProduct, 0>(steps, limits, exchange, team);
      break;
  }
}

// Passes alternate as in one process: even ones run the levels downward,
// odd ones upward.
template <bool kMaxProduct, int kL>
void PartitionedPropagation::RunPassesFor(const NodeSteps& steps, PassLimits limits, MessageExchange* exchange,
                                          WorkTeam* team) {
  const int levels = static_cast<int>(part_.level_start.size()) - 1;
  const auto run = [&](uint32_t begin, uint32_t end, bool forward, MessageChange* change) {
    if (team != nullptr) {
      ShareRange<kMaxProduct, kL>(team, steps, begin, end, forward, change);
    } else {
      StepRange<kMaxProduct, kL>(steps, begin, end, forward, &scratch_, change);
    }
  };
  for (int pass = 0; pass < limits.max_passes; ++pass) {
    ++passes_;
    const bool forward = pass % 2 == 1;
    MessageChange change;
    for (int n = 0; n < levels; ++n) {
      // The steps whose messages others wait for first; the rest while
      // those are on their way.
      const int level = forward ? n : levels - 1 - n;
      double mark = level_seconds_ != nullptr ? Now() : 0.0;
      run(part_.level_start[level], part_.boundary_end[level], forward, &change);
      Lap(&LevelSeconds::steps, level, &mark);
      SendLevel<kL>(level, exchange);
      Lap(&LevelSeconds::send, level, &mark);
      run(part_.boundary_end[level], part_.level_start[level + 1], forward, &change);
      Lap(&LevelSeconds::steps, level, &mark);
      ReceiveLevel<kL>(level, exchange);
      // The level's sends have left once their peers received them, as
      // these have: the next level packs its own in their place.
      exchange->WaitPosted();
    }
    diff_max_ = exchange->LargestChange(change.Max());
    if (diff_max_ < limits.tolerance) return;
  }
}

template <bool kMaxProduct, int kL>
void PartitionedPropagation::ShareRange(WorkTeam* team, const NodeSteps& steps, uint32_t begin, uint32_t end,
                                        bool forward, MessageChange* change) {
  const uint32_t count = end - begin;
  if (count == 0) return;
  const uint32_t members = static_cast<uint32_t>(team->size());
  // A hub's step can hold a member up as long as many others' (see
  // ClaimedRanges); each piece runs in the pass's direction, as far as the
  // claims let it.
  const size_t piece = ClaimedRanges::PieceSize(count, members, 8, kLeastPiece);
  if (count <= piece) {
    StepRange<kMaxProduct, kL>(steps, begin, end, forward, &scratch_, change);
    return;
  }
  ClaimedRanges claims(count, piece);
  std::vector<double> largest(members, 0.0);
  team->RunOnAll([&](int member) {
    StepScratch* s = member == 0 ? &scratch_ : &team_scratch_[member - 1];
    MessageChange mine;
    try {
      claims.Take([&](size_t at, size_t stop) {
        const uint32_t taken = static_cast<uint32_t>(stop - at);
        // Claimed from the front of the pass's direction.
        const uint32_t first = forward ? begin + static_cast<uint32_t>(at) : end - static_cast<uint32_t>(stop);
        StepRange<kMaxProduct, kL>(steps, first, first + taken, forward, s, &mine);
      });
    } catch (...) {
      s->failure = std::current_exception();
    }
    largest[member] = mine.Max();
  });
  for (uint32_t m = 0; m < members; ++m) {
    StepScratch& s = m == 0 ? scratch_ : team_scratch_[m - 1];
    if (s.failure) std::rethrow_exception(std::exchange(s.failure, nullptr));
    change->Raise(largest[m]);
  }
}

// A level's steps are of one kind (a variable's neighbours are factors),
// and the layout ranks the steps of each kind in step order, so the steps
// items_[begin .. end) are the nodes of consecutive ranks: the range runs
// as the one-process pass runs a run of its order, with the same fetching
// (a factor's block follows the one before it, which the hardware fetches
// unasked).
template <bool kMaxProduct, int kL>
void PartitionedPropagation::StepRange(const NodeSteps& steps, uint32_t begin, uint32_t end, bool forward,
                                       StepScratch* s, MessageChange* change) const {
  if (begin == end) return;
  const int count = static_cast<int>(end - begin);
  const int first = static_cast<int>(items_[begin] >> 1);
  const int dir = forward ? 1 : -1;
  const int start = forward ? first : first + count - 1;
  if ((items_[begin] & 1) != 0) {
    for (int n = 0, r = start; n < count; ++n, r += dir) steps.Factor<kMaxProduct, kL>(r, s, change);
    return;
  }
  const int ahead = NodeSteps::kFetchAhead;
  for (int n = 0, r = start; n < count; ++n, r += dir) {
    if (fetch_ && n + ahead < count) steps.FetchMessagesOf(r + dir * ahead);
    change->Raise(steps.Variable<kL>(r, s));
  }
}

namespace {

// One message of L doubles, or of kL when that is not 0: a fixed count
// copies in a few moves, where a call per message would cost more than the
// copy (a level of a large cut packs a million of them).
template <int kL>
inline void CopyMessage(const double* from, double* to, size_t L) {
  if (kL > 0) {
    for (int k = 0; k < kL; ++k) to[k] = from[k];
  } else {
    std::copy(from, from + L, to);
  }
}

}  // namespace

void PartitionedPropagation::Lap(std::vector<double> LevelSeconds::*field, int level, double* mark) const {
  if (level_seconds_ == nullptr) return;
  const double now = Now();
  std::vector<double>& times = level_seconds_->*field;
  if (times.size() + 1 < part_.level_start.size()) times.resize(part_.level_start.size() - 1, 0.0);
  times[level] += now - *mark;
  *mark = now;
}

template <int kL>
void PartitionedPropagation::SendLevel(int level, MessageExchange* exchange) {
  const size_t L = static_cast<size_t>(num_label_);
  const double* messages = layout_.messages.data();
  // Each link packed beside the others: they travel from here, uncopied.
  double* buffer = send_buffer_.data();
  for (const PlacedLink& link : sends_[level]) {
    const size_t count = link.offsets.size();
    const uint64_t* offsets = link.offsets.data();
    for (size_t k = 0; k < count; ++k) CopyMessage<kL>(messages + offsets[k], buffer + k * L, L);
    exchange->Post(link.peer, buffer, count * L);
    buffer += count * L;
  }
}

template <int kL>
void PartitionedPropagation::ReceiveLevel(int level, MessageExchange* exchange) {
  const size_t L = static_cast<size_t>(num_label_);
  double* messages = layout_.messages.data();
  double* buffer = buffer_.data();
  double mark = level_seconds_ != nullptr ? Now() : 0.0;
  for (const PlacedLink& link : receives_[level]) {
    const size_t count = link.offsets.size();
    const uint64_t* offsets = link.offsets.data();
    exchange->Receive(link.peer, buffer, count * L);
    Lap(&LevelSeconds::wait, level, &mark);
    for (size_t k = 0; k < count; ++k) CopyMessage<kL>(buffer + k * L, messages + offsets[k], L);
    Lap(&LevelSeconds::unpack, level, &mark);
  }
}

void PartitionedPropagation::ComputeMarginals() {
  const NodeSteps steps = Steps(false);
  const size_t L = static_cast<size_t>(num_label_);
  for (int32_t i : part_.variables) {
    const int r = layout_.vrank[part_.LocalVariable(i)];
    // Into scratch first: the product reads the potentials it replaces.
    steps.VariableView<0>(r, &scratch_).Marginal(scratch_.msg.data());
    std::copy(scratch_.msg.begin(), scratch_.msg.end(), &layout_.unary[r * L]);
  }
}

bool PartitionedPropagation::FactorMarginal(int f, double* out) const {
  if (!std::binary_search(part_.factors.begin(), part_.factors.end(), f)) return false;
  const int local = part_.LocalFactor(f);
  Steps(false).JointMarginal(layout_.frank[local], part_.topology.FactorFunctionIndex(local),
                             part_.topology.FactorArity(local), out);
  return true;
}

bool PartitionedPropagation::MaxProducts(int i, double* out) const {
  const int r = OwnedRank(i);
  if (r < 0) return false;
  Steps(false).VariableView<0>(r, &scratch_).MaxProducts(out);
  return true;
}
