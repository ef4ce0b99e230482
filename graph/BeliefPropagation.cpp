#include "graph/BeliefPropagation.h"

#include <algorithm>
#include <utility>

#include "graph/SplitPropagation.h"

namespace {

// A graph of fewer nodes runs on the caller's thread even with a team: its
// passes take microseconds, less than waking the team.
const int kShareFrom = 20000;

}  // namespace

void BeliefPropagation::Prepare() {
  Discard();
  // Laid out at once, so that every accessor has its arrays.
  LayOut(CurrentOrder());
}

void BeliefPropagation::SetOrder(const std::vector<int32_t>& order) {
  ordered_ = true;
  LayOut(order);
}

std::vector<int32_t> BeliefPropagation::CurrentOrder() const {
  const int num_node = topology_->node_count();
  if (layout_.vrank.size() != static_cast<size_t>(topology_->variable_count()) ||
      layout_.frank.size() != static_cast<size_t>(topology_->factor_count())) {
    std::vector<int32_t> order(num_node);
    for (int k = 0; k < num_node; ++k) order[k] = k;
    return order;
  }
  return layout_.Order();
}

void BeliefPropagation::PlaceMessages() {
  if (placed_factors_ != topology_->filled_factor_count()) LayOut(CurrentOrder());
}

void BeliefPropagation::LayOut(const std::vector<int32_t>& order) {
  MessageLayout fresh;
  fresh.Place(order, *topology_, layout_);
  layout_ = std::move(fresh);
  placed_factors_ = topology_->filled_factor_count();
  // A function added since has no table before the next run.
  tables_.pair.resize(topology_->functions().size(), nullptr);
  tables_.triple.resize(topology_->functions().size(), nullptr);
  tables_.columns.resize(topology_->functions().size(), nullptr);
  team_pass_.DropPlan();
  SizeScratch();
  masks_fresh_ = false;
}

void BeliefPropagation::SetTeam(WorkTeam* team) {
  team_ = team;
  SizeScratch();
}

void BeliefPropagation::SizeScratch() {
  const size_t members = team_ != nullptr ? static_cast<size_t>(team_->size()) : 1;
  if (scratch_.size() != members) scratch_.resize(members);
  for (StepScratch& s : scratch_) {
    s.msg.assign(topology_->label_count(), 0.0);
    s.in.assign(layout_.max_degree, nullptr);
    s.boxes.assign(layout_.max_degree, nullptr);
  }
}

void BeliefPropagation::Discard() {
  layout_ = MessageLayout();
  placed_factors_ = 0;
  ordered_ = false;
  tables_ = RunTables();
  masks_fresh_ = false;
  scratch_.clear();
  team_pass_.DropPlan();
  marginals_taken_ = false;
  reset_ = true;
  diff_max_ = 0.0;
  passes_ = 0;
  runs_ = 0;
  unconverged_runs_ = 0;
}

void BeliefPropagation::ResetToUniform() {
  PlaceMessages();
  marginals_taken_ = false;
  reset_ = true;
  const double uniform = 1.0 / topology_->label_count();
  double* unary = layout_.unary.data();
  ShareOut(layout_.unary.size(), [unary, uniform](int, size_t begin, size_t end) {
    std::fill(unary + begin, unary + end, uniform);
  });
  double* messages = layout_.messages.data();
  ShareOut(layout_.messages.size(), [messages, uniform](int, size_t begin, size_t end) {
    std::fill(messages + begin, messages + end, uniform);
  });
}

double* BeliefPropagation::Unary(int i) {
  PlaceMessages();
  return &layout_.unary[static_cast<size_t>(layout_.vrank[i]) * topology_->label_count()];
}

void BeliefPropagation::GatherTables() {
  // Every run asks each function for its table, which the function brings
  // up to date itself; a factor uses it when it covers every label code of
  // its arity.
  const std::vector<FactorFunction*>& functions = topology_->functions();
  const int pair_codes = topology_->label_count() * topology_->label_count();
  const int triple_codes = pair_codes * topology_->label_count();
  tables_.pair.resize(functions.size());
  tables_.triple.resize(functions.size());
  for (size_t k = 0; k < functions.size(); ++k) {
    const PotentialTable table = functions[k]->CurrentTable();
    tables_.pair[k] = table.values != nullptr && table.size >= pair_codes ? table.values : nullptr;
    tables_.triple[k] = table.values != nullptr && table.size >= triple_codes ? table.values : nullptr;
  }
  GatherColumns();
}

void BeliefPropagation::GatherColumns() {
  const int L = topology_->label_count();
  const size_t size = 2 * static_cast<size_t>(L) * L;
  const size_t count = tables_.pair.size();
  tables_.columns.assign(count, nullptr);
  if (L != 2 && L != 3) return;
  tables_.column_values.resize(count * size);
  for (size_t k = 0; k < count; ++k) {
    if (tables_.pair[k] == nullptr) continue;
    FactorToVariable::EdgeColumns(tables_.pair[k], L, &tables_.column_values[k * size]);
    tables_.columns[k] = &tables_.column_values[k * size];
  }
}

void BeliefPropagation::RefreshKnownMasks() {
  // Labels rarely change between runs: when none was set since the last
  // refresh, and nothing was laid out again, the masks stand.
  if (masks_fresh_ && masked_version_ == topology_->label_version()) return;
  layout_.MarkKnown(*topology_);
  masks_fresh_ = true;
  masked_version_ = topology_->label_version();
}

NodeSteps BeliefPropagation::Steps(bool clamped) const {
  return NodeSteps(layout_, topology_->functions(), tables_, topology_->label_count(), clamped);
}

bool BeliefPropagation::Shares() const {
  return team_ != nullptr && team_->size() > 1 && topology_->node_count() >= kShareFrom;
}

bool BeliefPropagation::Shared() {
  if (!Shares()) return false;
  if (!team_pass_.planned()) team_pass_.Plan(layout_);
  return true;
}

void BeliefPropagation::Propagate(PropagationKind kind, PassLimits limits, bool clamped) {
  ++runs_;
  PlaceMessages();
  marginals_taken_ = false;
  passes_ = 0;
  if (!ordered_) return;
  GatherTables();
  if (clamped) RefreshKnownMasks();
  if (split_ != nullptr) {
    const SplitPropagation::Outcome outcome = split_->Run(kind, limits, clamped, reset_, &layout_, team_);
    reset_ = false;
    passes_ = outcome.passes;
    // A run of no passes leaves the last change as it was.
    if (passes_ > 0) diff_max_ = outcome.change;
    // As the loop below counts: a run that made every pass it may without
    // its last change falling under the tolerance.
    if (limits.max_passes > 0 && passes_ == limits.max_passes && !(diff_max_ < limits.tolerance)) {
      ++unconverged_runs_;
    }
    return;
  }
  reset_ = false;
  const bool shared = Shared();
  const NodeSteps steps = Steps(clamped);
  if (kind == PropagationKind::kMaxProduct) {
    RunPasses<true>(steps, limits, shared);
  } else {
    RunPasses<false>(steps, limits, shared);
  }
}

template <bool kMaxProduct>
void BeliefPropagation::RunPasses(const NodeSteps& steps, PassLimits limits, bool shared) {
  switch (topology_->label_count()) {
    case 2:
      RunPassesFor<kMaxProduct, 2>(steps, limits, shared);
      break;
    case 3:
      RunPassesFor<kMaxProduct, 3>(steps, limits, shared);
      break;
    default:
      RunPassesFor<kMaxProduct, 0>(steps, limits, shared);
      break;
  }
}

// Passes alternate: even ones walk the order backward, odd ones forward.
template <bool kMaxProduct, int kL>
void BeliefPropagation::RunPassesFor(const NodeSteps& steps, PassLimits limits, bool shared) {
  for (int pass = 0; pass < limits.max_passes; ++pass) {
    ++passes_;
    const bool forward = pass % 2 == 1;
    diff_max_ = shared ? team_pass_.Pass<kMaxProduct, kL>(team_, steps, forward, &scratch_)
                       : SequentialPass<kMaxProduct, kL>(steps, forward);
    if (diff_max_ < limits.tolerance) return;
  }
  if (limits.max_passes > 0) ++unconverged_runs_;
}

// A pass steps the runs of the order (MessageLayout::runs) one kind at a
// time: forward from the first, backward from the last.
template <bool kMaxProduct, int kL>
double BeliefPropagation::SequentialPass(const NodeSteps& steps, bool forward) {
  const int num_var = topology_->variable_count();
  const int num_factor = topology_->factor_count();
  const bool fetch = topology_->node_count() > GraphTopology::kFetchFrom;
  const std::vector<uint32_t>& runs = layout_.runs;
  StepScratch* s = &scratch_[0];
  // The largest change of the pass: the largest of its steps', which does
  // not depend on the order they are taken in.
  MessageChange change;
  const int dir = forward ? 1 : -1;
  int vr = dir < 0 ? num_var - 1 : 0;
  int fr = dir < 0 ? num_factor - 1 : 0;
  int ahead = vr + dir * NodeSteps::kFetchAhead;
  const int count = static_cast<int>(runs.size());
  for (int j = dir < 0 ? count - 1 : 0; j >= 0 && j < count; j += dir) {
    const uint32_t length = runs[j];
    if (j % 2 == 1) {
      for (uint32_t n = 0; n < length; ++n, fr += dir) steps.Factor<kMaxProduct, kL>(fr, s, &change);
      continue;
    }
    for (uint32_t n = 0; n < length; ++n, vr += dir, ahead += dir) {
      if (fetch && ahead >= 0 && ahead < num_var) steps.FetchMessagesOf(ahead);
      change.Raise(steps.Variable<kL>(vr, s));
    }
  }
  return change.Max();
}

void BeliefPropagation::ComputeMarginals() {
  PlaceMessages();
  if (marginals_taken_) return;
  GatherTables();
  const NodeSteps steps = Steps();
  const size_t L = static_cast<size_t>(topology_->label_count());
  double* unary = layout_.unary.data();
  const bool fetch = topology_->node_count() > GraphTopology::kFetchFrom;
  ShareOut(static_cast<size_t>(topology_->variable_count()), [&](int member, size_t begin, size_t end) {
    StepScratch* s = &scratch_[member];
    for (size_t r = begin; r < end; ++r) {
      // As a pass does: the factor blocks of a variable a few ahead.
      if (fetch && r + NodeSteps::kFetchAhead < end) steps.FetchMessagesOf(static_cast<int>(r) + NodeSteps::kFetchAhead);
      // Into scratch first: the product reads the potentials it replaces.
      steps.VariableView<0>(static_cast<int>(r), s).Marginal(s->msg.data());
      std::copy(s->msg.begin(), s->msg.end(), unary + r * L);
    }
  });
  marginals_taken_ = true;
}
