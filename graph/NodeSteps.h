#ifndef LANTHIX_GRAPH_NODESTEPS_H
#define LANTHIX_GRAPH_NODESTEPS_H

#include <cstddef>
#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

#include "graph/FactorFunction.h"
#include "graph/FactorToVariable.h"
#include "graph/MessageLayout.h"
#include "graph/VariableToFactor.h"

// What one thread of a pass writes besides the messages.
struct StepScratch {
  std::vector<double> msg;
  std::vector<const double*> in;
  std::vector<double*> boxes;
  double diff_max = 0.0;
  std::exception_ptr failure;
};

// The first failure a member left in its scratch, thrown again.
inline void RethrowFirstFailure(std::vector<StepScratch>* scratch) {
  for (StepScratch& s : *scratch) {
    if (s.failure) std::rethrow_exception(std::exchange(s.failure, nullptr));
  }
}

// The potentials of a run, by function index: the function's table where it
// covers every code of a pair (of a triple), else null; and for a pair
// table of two or three labels, its entries as an edge's step reads them
// (FactorToVariable::EdgeColumns), else null.
struct RunTables {
  std::vector<const double*> pair;
  std::vector<const double*> triple;
  std::vector<const double*> columns;
  std::vector<double> column_values;  // what columns point into
};

// The step of the node of a rank in a pass: where its messages lie in the
// layout, handed to the arithmetic (VariableToFactor, FactorToVariable).
// The sequential pass and a team's (TeamPass) both take their steps from
// here, inline, so that they compute the same messages with the same work;
// the read-out takes its views of a node from here too. Holds pointers
// into the layout and the tables, which must stay put while it is used.
class NodeSteps {
 public:
  NodeSteps(const MessageLayout& layout, const std::vector<FactorFunction*>& functions, const RunTables& tables,
            int num_label, bool clamped)
      : layout_(layout),
        functions_(functions.data()),
        has_functions_(!functions.empty()),
        pair_tables_(tables.pair.data()),
        triple_tables_(tables.triple.data()),
        columns_(tables.columns.data()),
        num_label_(num_label),
        clamped_(clamped) {}

  // kL: the label count, or 0 for any.
  template <int kL>
  VariableToFactor VariableView(int r, StepScratch* s) const {
    Gather<kL>(r, s);
    const int degree = static_cast<int>(layout_.vstart[r + 1] - layout_.vstart[r]);
    return VariableToFactor(num_label_, degree, &layout_.unary[static_cast<size_t>(r) * num_label_], s->in.data(),
                            s->msg.data(), s->boxes.data());
  }
  // The steps of a pass: each returns the largest change of an entry it
  // delivered, which the pass combines, so that no step waits for the
  // changes of those before it.
  template <int kL>
  double Variable(int r, StepScratch* s) const;
  template <bool kMaxProduct, int kL>
  void Factor(int r, StepScratch* s, MessageChange* change) const;
  // Factor of rank r's joint marginal into out, from the messages of the
  // last run; function (its index) and arity as the topology has them,
  // which a walk by factor id reads in order.
  void JointMarginal(int r, int function, int arity, double* out) const {
    FactorView(r, function, arity).JointMarginal(out);
  }

  // A pass reaches the blocks of a variable's factors out of order; on a
  // graph far larger than the caches (GraphTopology::kFetchFrom) it fetches
  // those of the step this many steps ahead, so that their misses overlap.
  static constexpr int kFetchAhead = 6;
  // Fetches the factor blocks the variable of rank r reads. On every
  // variable of a large graph's pass: out of line, the call costs more
  // than the fetches save.
  __attribute__((always_inline)) void FetchMessagesOf(int r) const {
    const double* base = layout_.messages.data();
    const size_t L = static_cast<size_t>(num_label_);
    for (uint32_t k = layout_.vstart[r]; k < layout_.vstart[r + 1]; ++k) {
      __builtin_prefetch(base + (static_cast<uint64_t>(layout_.vslot[k] >> 2)) * L, 1);
    }
  }
  // Every fetch is inline: the compiler takes a function that only fetches
  // for one without effects, and drops its calls.
  //
  // A walk that reaches the variables out of order fetches what the
  // variable of rank r reads in three steps, each a few variables before
  // the next, since each needs what the one before fetched: where its
  // slots lie, its slots, then (FetchMessagesOf) its factors' blocks.
  __attribute__((always_inline)) void FetchRangeOf(int r) const { __builtin_prefetch(&layout_.vstart[r]); }
  __attribute__((always_inline)) void FetchSlotsOf(int r) const {
    const uint32_t begin = layout_.vstart[r];
    const uint32_t end = layout_.vstart[r + 1];
    if (end == begin) return;
    __builtin_prefetch(&layout_.vslot[begin]);
    __builtin_prefetch(&layout_.vslot[end - 1]);
  }
  // For a walk that reaches the factors out of order, the step before
  // FetchFactor: where the block of the factor of rank r lies.
  __attribute__((always_inline)) void FetchFactorPlace(int r) const {
    if (!layout_.uniform_blocks()) layout_.FetchBase(r);
  }
  // Fetches the block of the factor of rank r and of arity: its first and
  // its last message, which cover a block of two cache lines.
  __attribute__((always_inline)) void FetchFactor(int r, int arity) const {
    const double* block = layout_.messages.data() + layout_.FactorBase(r) * num_label_;
    const int size = 2 * arity * num_label_;
    __builtin_prefetch(block, 1);
    if (size > 0) __builtin_prefetch(block + size - 1, 1);
  }
  __attribute__((always_inline)) void FetchFactor(int r) const { FetchFactor(r, layout_.Arity(r)); }

 private:
  double* Slot(uint64_t message) const {
    return const_cast<double*>(layout_.messages.data()) + message * static_cast<uint64_t>(num_label_);
  }
  // Where the incoming messages of the variable of rank r lie, into s.in,
  // and where it delivers, into s.boxes. Its delivery never writes what it
  // reads, so the step reads the messages in place.
  template <int kL>
  void Gather(int r, StepScratch* s) const;
  // Variable of rank r's step at degree kD, from its slots at slots: the
  // message addresses straight into registers.
  template <int kL, int kD>
  double ExactVariable(int r, const uint32_t* slots, StepScratch* s) const;
  // The arithmetic's view of the factor of rank r, of function index
  // function and of arity, its outboxes aside.
  FactorToVariable FactorView(int r, int function, int arity) const;

  const MessageLayout& layout_;
  FactorFunction* const* functions_;
  bool has_functions_;
  const double* const* pair_tables_;
  const double* const* triple_tables_;
  const double* const* columns_;
  int num_label_;
  bool clamped_;
};

template <int kL>
inline void NodeSteps::Gather(int r, StepScratch* s) const {
  const size_t L = kL > 0 ? static_cast<size_t>(kL) : static_cast<size_t>(num_label_);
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

template <int kL, int kD>
inline double NodeSteps::ExactVariable(int r, const uint32_t* slots, StepScratch* s) const {
  double* const base = const_cast<double*>(layout_.messages.data());
  const double* in[kD];
  double* box[kD];
  for (int p = 0; p < kD; ++p) {
    const uint64_t m = slots[p] >> 2;
    in[p] = base + (m + 1) * kL;
    box[p] = base + (m - 2 * (slots[p] & 3)) * kL;
  }
  return VariableToFactor::SendExact<kL, kD>(&layout_.unary[static_cast<size_t>(r) * kL], in, box, s->msg.data());
}

// A variable of low degree and a fixed label count takes the inline path of
// its degree; every other variable steps through its view.
template <int kL>
inline double NodeSteps::Variable(int r, StepScratch* s) const {
  const uint32_t begin = layout_.vstart[r];
  const uint32_t* slots = layout_.vslot.data() + begin;
  if (kL > 0 && num_label_ == kL) {
    constexpr int N = kL > 0 ? kL : 1;
    switch (layout_.vstart[r + 1] - begin) {
      case 1: return ExactVariable<N, 1>(r, slots, s);
      case 2: return ExactVariable<N, 2>(r, slots, s);
      case 3: return ExactVariable<N, 3>(r, slots, s);
      case 4: return ExactVariable<N, 4>(r, slots, s);
      case 5: return ExactVariable<N, 5>(r, slots, s);
      case 6: return ExactVariable<N, 6>(r, slots, s);
      case 7: return ExactVariable<N, 7>(r, slots, s);
      case 8: return ExactVariable<N, 8>(r, slots, s);
      default: break;
    }
  }
  double diff_max = 0.0;
  VariableView<kL>(r, s).template SendProducts<kL>(&diff_max);
  return diff_max;
}

inline FactorToVariable NodeSteps::FactorView(int r, int function, int arity) const {
  FactorToVariable step;
  step.num_label = num_label_;
  step.arity = arity;
  for (int t = 0; t < arity && t < 3; ++t) step.in[t] = Slot(layout_.FactorBase(r) + 2 * t);
  step.func = has_functions_ ? functions_[function] : nullptr;
  if (arity == 2) step.potential = pair_tables_[function];
  if (arity == 3) step.potential = triple_tables_[function];
  return step;
}

// An edge of a fixed label count with a table takes the straight path;
// every other factor steps through its view.
template <bool kMaxProduct, int kL>
__attribute__((always_inline)) inline void NodeSteps::Factor(int r, StepScratch* s, MessageChange* change) const {
  const uint32_t word = layout_.finfo[r];
  const int arity = MessageLayout::ArityOf(word);
  const int function = layout_.Function(r);
  const uint64_t base = layout_.FactorBase(r);
  if (kL > 0 && arity == 2 && columns_[function] != nullptr) {
    const auto known = [this, r](int t) { return layout_.KnownLabel(r, t); };
    FactorToVariable::SendEdge<kMaxProduct, (kL > 0 ? kL : 1)>(columns_[function], functions_[function], Slot(base),
                                                               MessageLayout::FirstPosition(word, 1),
                                                               MessageLayout::KnownMaskOf(word), known, clamped_,
                                                               change);
    return;
  }
  FactorToVariable step = FactorView(r, function, arity);
  for (int t = 0; t < arity && t < 3; ++t) {
    step.outbox[t] = Slot(base + 2 * MessageLayout::FirstPosition(word, t) + 1);
  }
  step.known_mask = MessageLayout::KnownMaskOf(word);
  for (int t = 0; t < 3; ++t) step.known_label[t] = layout_.KnownLabel(r, t);
  step.msg = s->msg.data();
  double diff_max = 0.0;
  step.SendAll<kMaxProduct, kL>(&diff_max, clamped_);
  change->Raise(diff_max);
}

#endif
