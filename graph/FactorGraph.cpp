#include "graph/FactorGraph.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "graph/FactorStep.h"
#include "graph/VariableStep.h"

namespace {

// A pass reaches the blocks of a variable's factors out of order; on a
// graph far larger than the caches it fetches those of the variable this
// many variables ahead, so that their misses overlap.
const int kFetchFrom = 100000;  // nodes; smaller graphs mostly stay in cache
const int kFetchVariables = 6;

// A graph of fewer nodes runs on the caller's thread even with a team: its
// passes take microseconds, less than waking the team.
const int kShareFrom = 20000;

}  // namespace

void FactorGraph::InitGraph(int num_var, int num_factor, int num_label) {
  assert(num_var >= 0 && num_factor >= 0 && num_label >= 0);
  Clean();
  this->num_var = num_var;
  this->num_factor = num_factor;
  this->num_label = num_label;
  num_node = num_var + num_factor;
  label_.Reset(num_var);
  label_kind_.Reset(num_var);
  vdeg_.Reset(num_var);
  fvar_.Reset(static_cast<size_t>(num_factor) * 3);
  // Room for a pair's table; the first triangle widens it.
  factor_marginal_.assign(static_cast<size_t>(num_label) * num_label, 0.0);
  // Laid out at once in id order, so that every accessor has its arrays.
  LayOut(CurrentOrder());
}

int FactorGraph::FunctionIndex(FactorFunction* func) {
  if (func == last_function_) return last_index_;
  const auto found = function_index_.emplace(func, static_cast<int>(functions_.size()));
  if (found.second) {
    functions_.push_back(func);
    pair_tables_.push_back(nullptr);
    triple_tables_.push_back(nullptr);
  }
  last_function_ = func;
  last_index_ = found.first->second;
  return last_index_;
}

void FactorGraph::AddFactor(const int* vars, int count, FactorFunction* func) {
  if (factor_cnt == num_factor) return;
  assert(func != nullptr);
  const int f = factor_cnt++;
  for (int t = 0; t < count; ++t) {
    assert(vars[t] >= 0 && vars[t] < num_var);
    fvar_[static_cast<size_t>(f) * 3 + t] = vars[t];
    ++vdeg_[vars[t]];
  }
  if (count > max_arity_) {
    max_arity_ = count;
    factor_marginal_.assign(static_cast<size_t>(num_label) * num_label * num_label, 0.0);
  }
  // Every factor has its place from InitGraph on; the next layout takes
  // the new one's positions from here.
  MessageLayout::FactorInfo& info = layout_.finfo[layout_.frank[f]];
  info.function = FunctionIndex(func);
  info.arity = static_cast<uint8_t>(count);
  placed_ = false;
}

void FactorGraph::AddEdge(int a, int b, FactorFunction* func) {
  const int vars[2] = {a, b};
  AddFactor(vars, 2, func);
}

void FactorGraph::AddTriangle(int a, int b, int c, FactorFunction* func) {
  const int vars[3] = {a, b, c};
  AddFactor(vars, 3, func);
}

void FactorGraph::FetchVariable(int i) const {
  if (num_node > kFetchFrom && i >= 0 && i < num_var) __builtin_prefetch(&vdeg_[i], 1);
}

void FactorGraph::SetVariableLabel(int i, int label, int label_kind) {
  assert(i >= 0 && i < num_var);
  label_[i] = label;
  label_kind_[i] = static_cast<int8_t>(label_kind);
}

void FactorGraph::GenPropagateOrder() {
  // Each variable's factors in the order they were added, as
  // factor * 4 + position, a variable that a factor holds twice twice.
  std::vector<uint32_t> start(static_cast<size_t>(num_var) + 1, 0);
  for (int i = 0; i < num_var; ++i) start[i + 1] = start[i] + vdeg_[i];
  std::vector<uint32_t> adjacency(start[num_var]);
  {
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (int f = 0; f < factor_cnt; ++f) {
      for (int t = 0; t < FactorArity(f); ++t) adjacency[fill[fvar_[static_cast<size_t>(f) * 3 + t]]++] = f;
    }
  }
  std::vector<int32_t> order(num_node);
  std::vector<bool> visited(num_node, false);
  int head = 0;
  int filled = 0;
  for (int k = 0; k < num_node; ++k) {
    if (visited[k]) continue;
    order[filled++] = k;
    visited[k] = true;
    while (head < filled) {
      const int id = order[head++];
      auto visit = [&](int next) {
        if (visited[next]) return;
        visited[next] = true;
        order[filled++] = next;
      };
      if (id < num_var) {
        for (uint32_t s = start[id]; s < start[id + 1]; ++s) visit(num_var + static_cast<int>(adjacency[s]));
      } else {
        const size_t f = static_cast<size_t>(id - num_var);
        for (int t = 0; t < FactorArity(static_cast<int>(f)); ++t) visit(fvar_[f * 3 + t]);
      }
    }
  }
  std::vector<uint32_t>().swap(adjacency);
  std::vector<uint32_t>().swap(start);
  ordered_ = true;
  LayOut(order);
}

std::vector<int32_t> FactorGraph::CurrentOrder() const {
  std::vector<int32_t> order(num_node);
  if (layout_.is_factor.size() != static_cast<size_t>(num_node)) {
    for (int k = 0; k < num_node; ++k) order[k] = k;
    return order;
  }
  std::vector<int32_t> var_id(num_var), factor_id(num_factor);
  for (int i = 0; i < num_var; ++i) var_id[layout_.vrank[i]] = i;
  for (int f = 0; f < num_factor; ++f) factor_id[layout_.frank[f]] = f;
  int vr = 0;
  int fr = 0;
  for (int k = 0; k < num_node; ++k) order[k] = layout_.is_factor[k] ? num_var + factor_id[fr++] : var_id[vr++];
  return order;
}

std::vector<int> FactorGraph::PropagationOrder() const {
  if (!ordered_) return {};
  const std::vector<int32_t> order = CurrentOrder();
  return std::vector<int>(order.begin(), order.end());
}

void FactorGraph::PlaceMessages() {
  if (!placed_) LayOut(CurrentOrder());
}

void FactorGraph::LayOut(const std::vector<int32_t>& order) {
  MessageLayout fresh;
  fresh.Build(order, num_var, num_factor, num_label, fvar_.data(), vdeg_.data(), layout_);
  layout_ = std::move(fresh);
  big_labels_.Reset(num_label > 256 ? static_cast<size_t>(num_factor) * 3 : 0);
  schedule_.Clear();
  SizeScratch();
  masks_fresh_ = false;
  placed_ = true;
}

double* FactorGraph::Unary(int i) {
  PlaceMessages();
  return &layout_.unary[static_cast<size_t>(layout_.vrank[i]) * num_label];
}

void FactorGraph::RefreshPotentials() {
  // Every run asks each function for its table, which recomputes it when
  // the weights changed; a factor uses it when it covers every label code
  // of its arity.
  const int pair_codes = num_label * num_label;
  const int triple_codes = pair_codes * num_label;
  for (size_t k = 0; k < functions_.size(); ++k) {
    const PotentialTable table = functions_[k]->CurrentTable();
    pair_tables_[k] = table.values != nullptr && table.size >= pair_codes ? table.values : nullptr;
    triple_tables_[k] = table.values != nullptr && table.size >= triple_codes ? table.values : nullptr;
  }
}

void FactorGraph::RefreshKnownMasks() {
  // Labels rarely change between runs: when none did since the last
  // refresh, and nothing was laid out again, the masks stand.
  known_labels_.resize(num_var);
  bool changed = !masks_fresh_;
  for (int i = 0; i < num_var; ++i) {
    // A label out of range is never clamped to (there is no entry for it).
    const bool known = label_kind_[i] == 0 && label_[i] >= 0 && label_[i] < num_label;
    const int code = known ? label_[i] : -1;
    if (known_labels_[i] != code) changed = true;
    known_labels_[i] = code;
  }
  if (!changed) return;
  for (int f = 0; f < num_factor; ++f) {
    const int r = layout_.frank[f];
    MessageLayout::FactorInfo& info = layout_.finfo[r];
    unsigned mask = 0;
    for (int t = 0; t < info.arity && t < 3; ++t) {
      const int label = known_labels_[fvar_[static_cast<size_t>(f) * 3 + t]];
      if (label < 0) continue;
      mask |= 1u << t;
      if (num_label <= 256) {
        info.known_label[t] = static_cast<uint8_t>(label);
      } else {
        big_labels_[static_cast<size_t>(r) * 3 + t] = label;
      }
    }
    info.known_mask = static_cast<uint8_t>(mask);
  }
  masks_fresh_ = true;
}

void FactorGraph::ClearData() {
  PlaceMessages();
  const double uniform = 1.0 / num_label;
  std::fill(layout_.unary.data(), layout_.unary.data() + layout_.unary.size(), uniform);
  double* messages = layout_.messages.data();
  ShareOut(layout_.messages.size(), [messages, uniform](int, size_t begin, size_t end) {
    std::fill(messages + begin, messages + end, uniform);
  });
}

void FactorGraph::ClearDataForSumProduct() { ClearData(); }

void FactorGraph::ClearDataForMaxSum() { ClearData(); }

// kL: the label count, or 0 for any.
template <int kL>
inline void FactorGraph::Gather(int r, StepScratch* s) const {
  const size_t L = kL > 0 ? static_cast<size_t>(kL) : static_cast<size_t>(num_label);
  const uint32_t begin = layout_.vstart[r];
  const int degree = static_cast<int>(layout_.vstart[r + 1] - begin);
  const double** in = s->in.data();
  double* const base = const_cast<double*>(layout_.messages.data());
  const uint32_t* slots = layout_.vslot.data() + begin;
  for (int p = 0; p < degree; ++p) {
    const uint32_t code = slots[p];
    const uint64_t m = code >> 2;
    in[p] = base + (m + 1) * L;
    s->boxes[p] = base + (m - 2 * (code & 3)) * L;
  }
}

template <int kL>
inline VariableStep FactorGraph::VariableView(int r, StepScratch* s) const {
  Gather<kL>(r, s);
  const int degree = static_cast<int>(layout_.vstart[r + 1] - layout_.vstart[r]);
  return VariableStep(num_label, degree, &layout_.unary[static_cast<size_t>(r) * num_label], s->in.data(),
                      s->msg.data(), s->boxes.data());
}

// On every variable of a large graph's pass: out of line, the call costs
// more than the fetches save.
__attribute__((always_inline)) inline void FactorGraph::FetchMessagesOf(int r) const {
  const double* base = layout_.messages.data();
  const size_t L = static_cast<size_t>(num_label);
  for (uint32_t k = layout_.vstart[r]; k < layout_.vstart[r + 1]; ++k) {
    __builtin_prefetch(base + (static_cast<uint64_t>(layout_.vslot[k] >> 2)) * L, 1);
  }
}

template <int kL>
void FactorGraph::VariableStepAt(int r, StepScratch* s) {
  VariableStep step = VariableView<kL>(r, s);
  step.SendProducts<kL>(&s->diff_max);
}

template <bool kMaxSum, int kL>
void FactorGraph::FactorStepAt(int r, StepScratch* s) {
  const MessageLayout::FactorInfo& info = layout_.finfo[r];
  const uint64_t base = layout_.fbase[r];
  if (kL > 0 && info.arity == 2 && pair_tables_[info.function] != nullptr) {
    FactorStep::SendEdge<kMaxSum, (kL > 0 ? kL : 1)>(pair_tables_[info.function], functions_[info.function],
                                                      Slot(base), info.first & 1, info.known_mask, info.known_label,
                                                      conditioned_, &s->diff_max);
    return;
  }
  FactorStep step;
  step.num_label = num_label;
  step.arity = info.arity;
  for (int t = 0; t < info.arity && t < 3; ++t) {
    step.in[t] = Slot(base + 2 * t);
    step.outbox[t] = Slot(base + 2 * MessageLayout::FirstPosition(info, t) + 1);
  }
  step.func = functions_.empty() ? nullptr : functions_[info.function];
  if (info.arity == 2) step.potential = pair_tables_[info.function];
  if (info.arity == 3) step.potential = triple_tables_[info.function];
  step.known_mask = info.known_mask;
  for (int t = 0; t < 3; ++t) {
    step.known_label[t] = num_label <= 256 ? info.known_label[t] : big_labels_[static_cast<size_t>(r) * 3 + t];
  }
  step.msg = s->msg.data();
  step.Send<kMaxSum, kL>(&s->diff_max, conditioned_);
}

template <bool kMaxSum>
void FactorGraph::RunPasses(int max_iter) {
  PlaceMessages();
  passes_ = 0;
  if (!ordered_) return;
  RefreshPotentials();
  if (conditioned_) RefreshKnownMasks();
  const bool shared = Shared();
  switch (num_label) {
    case 2:
      shared ? RunSharedPassesFor<kMaxSum, 2>(max_iter) : RunPassesFor<kMaxSum, 2>(max_iter);
      break;
    case 3:
      shared ? RunSharedPassesFor<kMaxSum, 3>(max_iter) : RunPassesFor<kMaxSum, 3>(max_iter);
      break;
    default:
      shared ? RunSharedPassesFor<kMaxSum, 0>(max_iter) : RunPassesFor<kMaxSum, 0>(max_iter);
      break;
  }
}

// Passes alternate: even ones walk the order backward, odd ones forward; a
// pass that changes no message entry by 1e-6 or more ends the run.
template <bool kMaxSum, int kL>
void FactorGraph::RunPassesFor(int max_iter) {
  const bool fetch = num_node > kFetchFrom;
  StepScratch* s = &scratch_[0];
  for (int pass = 0; pass < max_iter; ++pass) {
    ++passes_;
    s->diff_max = 0.0;
    const int dir = pass % 2 == 0 ? -1 : 1;
    int k = dir < 0 ? num_node - 1 : 0;
    int vr = dir < 0 ? num_var - 1 : 0;
    int fr = dir < 0 ? num_factor - 1 : 0;
    int ahead = vr + dir * kFetchVariables;
    for (int done = 0; done < num_node; ++done, k += dir) {
      if (layout_.is_factor[k]) {
        FactorStepAt<kMaxSum, kL>(fr, s);
        fr += dir;
        continue;
      }
      if (fetch && ahead >= 0 && ahead < num_var) FetchMessagesOf(ahead);
      ahead += dir;
      VariableStepAt<kL>(vr, s);
      vr += dir;
    }
    diff_max_ = s->diff_max;
    if (diff_max_ < 1e-6) return;
  }
  if (max_iter > 0) ++unconverged_runs_;
}

// The passes of RunPassesFor with the team: the same steps on the same
// inputs, level by level (see PassSchedule), so the same messages; the
// largest change is the largest of the members', which does not depend on
// who took which step.
template <bool kMaxSum, int kL>
void FactorGraph::RunSharedPassesFor(int max_iter) {
  for (int pass = 0; pass < max_iter; ++pass) {
    ++passes_;
    schedule_.Restart();
    const bool forward = pass % 2 == 1;
    team_->Run([&](int member) {
      StepScratch* s = &scratch_[member];
      s->diff_max = 0.0;
      auto steps = [this, s](const uint32_t* items, size_t count, bool up) {
        up ? StepItems<kMaxSum, kL, true>(items, count, s) : StepItems<kMaxSum, kL, false>(items, count, s);
      };
      schedule_.Pass(team_, forward, member, steps, &s->failure);
    });
    RethrowFailure();
    diff_max_ = 0.0;
    for (const StepScratch& s : scratch_) {
      if (s.diff_max > diff_max_) diff_max_ = s.diff_max;
    }
    if (diff_max_ < 1e-6) return;
  }
  if (max_iter > 0) ++unconverged_runs_;
}

// The steps of items[0 .. count), from the first up or from the last down.
template <bool kMaxSum, int kL, bool kUp>
void FactorGraph::StepItems(const uint32_t* items, size_t count, StepScratch* s) {
  const double* base = layout_.messages.data();
  const size_t L = static_cast<size_t>(num_label);
  for (size_t n = 0; n < count; ++n) {
    // As the sequential pass does: the messages of a step a few ahead are
    // fetched now, so that the misses overlap.
    if (n + kFetchVariables < count) {
      const uint32_t next = items[kUp ? n + kFetchVariables : count - 1 - n - kFetchVariables];
      const int r = static_cast<int>(next >> 1);
      if ((next & 1) != 0) {
        __builtin_prefetch(base + static_cast<uint64_t>(layout_.fbase[r]) * L, 1);
      } else {
        FetchMessagesOf(r);
      }
    }
    const uint32_t item = items[kUp ? n : count - 1 - n];
    const int rank = static_cast<int>(item >> 1);
    if ((item & 1) != 0) {
      FactorStepAt<kMaxSum, kL>(rank, s);
    } else {
      VariableStepAt<kL>(rank, s);
    }
  }
}

void FactorGraph::SetTeam(WorkTeam* team) {
  team_ = team;
  SizeScratch();
}

bool FactorGraph::Shares() const { return team_ != nullptr && team_->size() > 1 && num_node >= kShareFrom; }

bool FactorGraph::Shared() {
  if (!Shares()) return false;
  if (!schedule_.built()) schedule_.Build(layout_, fvar_.data());
  return true;
}

void FactorGraph::SizeScratch() {
  const size_t members = team_ != nullptr ? static_cast<size_t>(team_->size()) : 1;
  if (scratch_.size() != members) scratch_.resize(members);
  for (StepScratch& s : scratch_) {
    s.msg.assign(num_label, 0.0);
    s.in.assign(layout_.max_degree, nullptr);
    s.boxes.assign(layout_.max_degree, nullptr);
  }
}

template <typename Body>
void FactorGraph::ShareOut(size_t count, const Body& body) const {
  if (!Shares()) {
    body(0, size_t{0}, count);
    return;
  }
  const size_t members = static_cast<size_t>(team_->size());
  team_->Run([&](int member) {
    try {
      body(member, count * member / members, count * (member + 1) / members);
    } catch (...) {
      scratch_[member].failure = std::current_exception();
    }
  });
  RethrowFailure();
}

void FactorGraph::RethrowFailure() const {
  for (StepScratch& s : scratch_) {
    if (s.failure) std::rethrow_exception(std::exchange(s.failure, nullptr));
  }
}

void FactorGraph::BeliefPropagation(int max_iter) {
  ++runs_;
  RunPasses<false>(max_iter);
}

void FactorGraph::MaxSumPropagation(int max_iter) {
  ++runs_;
  RunPasses<true>(max_iter);
}

void FactorGraph::CalculateMarginal() {
  PlaceMessages();
  RefreshPotentials();
  ShareOut(static_cast<size_t>(num_var), [this](int member, size_t begin, size_t end) {
    for (size_t r = begin; r < end; ++r) {
      VariableView<0>(static_cast<int>(r), &scratch_[member]).CalculateMarginal(&layout_.marginal[r * num_label]);
    }
  });
}

void FactorGraph::FactorTable(int f, double* out) const {
  const int r = layout_.frank[f];
  const MessageLayout::FactorInfo& info = layout_.finfo[r];
  FactorStep step;
  step.num_label = num_label;
  step.arity = info.arity;
  for (int t = 0; t < info.arity && t < 3; ++t) step.in[t] = Slot(layout_.fbase[r] + 2 * t);
  step.func = functions_[info.function];
  step.potential = info.arity == 2 ? pair_tables_[info.function] : triple_tables_[info.function];
  step.CalculateMarginal(out);
}

const double* FactorGraph::FactorMarginal(int f) const {
  if (FactorArity(f) != 2 && FactorArity(f) != 3) return nullptr;
  FactorTable(f, factor_marginal_.data());
  return factor_marginal_.data();
}

void FactorGraph::FactorMarginals(int first, int count, size_t stride, double* out,
                                  const std::function<void(int, const double*)>& visit) const {
  ShareOut(static_cast<size_t>(count), [&](int, size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) {
      const int f = first + static_cast<int>(k);
      if (FactorArity(f) != 2 && FactorArity(f) != 3) continue;
      FactorTable(f, out + k * stride);
      if (visit) visit(f, out + k * stride);
    }
  });
}

double FactorGraph::MaxProductValue(int i, int y) const {
  return VariableView<0>(layout_.vrank[i], &scratch_[0]).MaxProductValue(y);
}

void FactorGraph::MaxProducts(int i, double* out) const { MaxProductsWith(i, &scratch_[0], out); }

void FactorGraph::MaxProductsWith(int i, StepScratch* s, double* out) const {
  VariableView<0>(layout_.vrank[i], s).MaxProducts(out);
}

void FactorGraph::Beliefs(int i, double* out) const { BeliefsWith(i, &scratch_[0], out); }

void FactorGraph::BeliefsWith(int i, StepScratch* s, double* out) const {
  MaxProductsWith(i, s, out);
  double sum = 0.0;
  for (int y = 0; y < num_label; ++y) sum += out[y];
  for (int y = 0; y < num_label; ++y) out[y] /= sum;
}

void FactorGraph::AllBeliefs(double* out) const {
  const size_t L = static_cast<size_t>(num_label);
  ShareOut(static_cast<size_t>(num_var), [this, out, L](int member, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) BeliefsWith(static_cast<int>(i), &scratch_[member], out + i * L);
  });
}

const double* FactorGraph::VariableMessage(int i, int p) const {
  const uint32_t code = layout_.vslot[layout_.vstart[layout_.vrank[i]] + p];
  return Slot((code >> 2) + 1);
}

const double* FactorGraph::FactorMessage(int f, int t) const { return Slot(layout_.fbase[layout_.frank[f]] + 2 * t); }

std::vector<int> FactorGraph::FactorVariables(int f) const {
  const int32_t* vars = &fvar_[static_cast<size_t>(f) * 3];
  return std::vector<int>(vars, vars + FactorArity(f));
}

void FactorGraph::Clean() {
  num_var = num_factor = num_label = num_node = factor_cnt = 0;
  conditioned_ = false;
  diff_max_ = 0.0;
  passes_ = 0;
  runs_ = 0;
  unconverged_runs_ = 0;
  ordered_ = false;
  placed_ = false;
  for (LargeArray<int32_t>* a : {&label_, &vdeg_, &fvar_, &big_labels_}) a->Release();
  label_kind_.Release();
  layout_ = MessageLayout();
  functions_.clear();
  pair_tables_.clear();
  triple_tables_.clear();
  function_index_.clear();
  last_function_ = nullptr;
  last_index_ = -1;
  scratch_.clear();
  schedule_.Clear();
  max_arity_ = 2;
  factor_marginal_.clear();
  known_labels_.clear();
  masks_fresh_ = false;
}
