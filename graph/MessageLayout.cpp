/*
 * Turns an order of node ids into arrays indexed by rank. Place fixes the ranks first, then each
 * factor's word with its arity, then the block starts summed from those arities, then the
 * variables' slots, which encode message indices inside those blocks. Old values are copied last,
 * addressed through the new ranks and block starts. MarkKnown comes after Place, as it reaches
 * factors through the slots.
 */
#include "graph/MessageLayout.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Message indices live in 30 bits of a variable's slot.
const uint64_t kMaxMessages = uint64_t(1) << 30;

}  // namespace

void MessageLayout::Place(const std::vector<int32_t>& order, const GraphTopology& topology,
                          const MessageLayout& previous) {
  const int num_var = topology.variable_count();
  const int num_factor = topology.factor_count();
  const int num_label = topology.label_count();
  Rank(order, num_var, num_factor);
  PlaceFactors(topology);
  const uint64_t count = PlaceBlocks();
  PlaceVariables(topology);
  CarryOver(num_var, num_factor, num_label, count, previous);
  // With 17 labels, label 16 no longer fits in four bits, so each factor gets three entries here;
  // left empty, the array tells MarkKnown to use the word.
  big_labels.Reset(num_label > (1 << kLabelBits) ? static_cast<size_t>(num_factor) * 3 : 0);
}

std::vector<int32_t> MessageLayout::Order() const {
  const int64_t num_var = static_cast<int64_t>(vrank.size());
  const int64_t num_factor = static_cast<int64_t>(frank.size());
  std::vector<int32_t> var_id(num_var), factor_id(num_factor);
  for (int64_t i = 0; i < num_var; ++i) var_id[vrank[i]] = static_cast<int32_t>(i);
  for (int64_t f = 0; f < num_factor; ++f) factor_id[frank[f]] = static_cast<int32_t>(num_var + f);
  std::vector<int32_t> order;
  order.reserve(num_var + num_factor);
  ForEachInOrder([&](bool is_factor, int rank) { order.push_back(is_factor ? factor_id[rank] : var_id[rank]); });
  return order;
}

void MessageLayout::MarkKnown(const GraphTopology& topology) {
  // The mask and the labels' bits, cleared in every word first.
  const uint32_t clamp_bits = ((1u << (3 * kLabelBits)) - 1) << 8 | 7u << 5;
  // Labels are ORed in below, so without this a new label 2 over an old 5 would read as 7.
  for (size_t r = 0; r < finfo.size(); ++r) finfo[r] &= ~clamp_bits;
  std::vector<int32_t> known(vrank.size());  // by rank
  for (size_t i = 0; i < vrank.size(); ++i) known[vrank[i]] = topology.KnownLabel(static_cast<int>(i));
  ForEachPosition([&](int v, int r, int t) {
    const int label = known[v];
    if (label < 0) return;
    finfo[r] |= 1u << (5 + t);
    if (big_labels.empty()) {
      finfo[r] |= static_cast<uint32_t>(label) << (8 + kLabelBits * t);
    } else {
      big_labels[static_cast<size_t>(r) * 3 + t] = label;
    }
  });
}

MessageLayout::RankedVariables MessageLayout::FactorVariablesByRank() const {
  RankedVariables out;
  // One factor of three settles the stride. Positions a factor lacks stay 0, which is also a valid
  // rank, so a reader must go by the arity.
  for (size_t r = 0; r < finfo.size() && out.stride == 2; ++r) {
    if (Arity(static_cast<int>(r)) == 3) out.stride = 3;
  }
  out.ranks.Reset(finfo.size() * static_cast<size_t>(out.stride));
  ForEachPosition([&](int v, int r, int t) { out.ranks[static_cast<size_t>(r) * out.stride + t] = v; });
  return out;
}

void MessageLayout::Rank(const std::vector<int32_t>& order, int num_var, int num_factor) {
  const int num_node = num_var + num_factor;
  runs.assign(1, 0);
  vrank.Reset(num_var);
  frank.Reset(num_factor);
  int vr = 0;
  int fr = 0;
  for (int k = 0; k < num_node; ++k) {
    const int id = order[k];
    const bool factor = id >= num_var;
    // The size of runs is odd while the current run holds variables. An order that begins with a
    // factor leaves runs[0] at 0; variable, variable, factor, variable gives 2, 1, 1.
    if (factor != (runs.size() % 2 == 0)) runs.push_back(0);
    ++runs.back();
    if (!factor) {
      vrank[id] = vr++;
    } else {
      frank[id - num_var] = fr++;
    }
  }
}

void MessageLayout::PlaceFactors(const GraphTopology& topology) {
  const int num_factor = topology.factor_count();
  finfo.Reset(num_factor);
  const bool wide = topology.functions().size() > (size_t{1} << (32 - kFunctionShift));
  big_functions.Reset(wide ? num_factor : 0);
  for (int f = 0; f < num_factor; ++f) {
    const int r = frank[f];
    const int arity = topology.FactorArity(f);
    const int32_t* vars = topology.FactorVariables(f);
    // A repeated variable points to its first position: a, b, b gives 1 and 1, while a, a, a gives
    // 0 and 0.
    const int first1 = arity > 1 && vars[1] == vars[0] ? 0 : 1;
    const int first2 = arity < 3 ? 2 : vars[2] == vars[0] ? 0 : vars[2] == vars[1] ? first1 : 2;
    const uint32_t function = static_cast<uint32_t>(topology.FactorFunctionIndex(f));
    finfo[r] = static_cast<uint32_t>(arity) | static_cast<uint32_t>(first1) << 2 |
               static_cast<uint32_t>(first2) << 3 | (wide ? 0u : function << kFunctionShift);
    if (wide) big_functions[r] = static_cast<int32_t>(function);
  }
}

// Each position takes two messages: arities 2, 3, 2 start at 0, 4 and 10, 14 in all, while arity 2
// throughout needs only rank times 4.
uint64_t MessageLayout::PlaceBlocks() {
  const int num_factor = static_cast<int>(finfo.size());
  bool uniform = true;
  for (int r = 1; r < num_factor && uniform; ++r) uniform = Arity(r) == Arity(0);
  uniform_block_ = uniform ? 2 * (num_factor > 0 ? Arity(0) : 0) : -1;
  fbase_.Reset(uniform ? 0 : num_factor);
  uint64_t count = 0;
  for (int r = 0; r < num_factor; ++r) {
    if (!uniform) fbase_[r] = static_cast<uint32_t>(count);
    count += 2 * Arity(r);
    // Keeps every message index below 30 bits, so that m << 2 still fits a 32-bit slot.
    if (count >= kMaxMessages) throw std::length_error("factor graph too large for its message index");
  }
  return count;
}

void MessageLayout::PlaceVariables(const GraphTopology& topology) {
  const int num_var = topology.variable_count();
  const int num_factor = topology.factor_count();
  vstart.Reset(static_cast<size_t>(num_var) + 1);
  std::vector<int32_t> var_id(num_var);
  for (int i = 0; i < num_var; ++i) var_id[vrank[i]] = i;
  max_degree = 0;
  for (int r = 0; r < num_var; ++r) {
    // Running sums from a zero-filled start: degrees 2, 0, 3 give 0, 2, 2, 5. Degree must count
    // positions, as a variable held twice by one factor takes two slots.
    vstart[r + 1] = vstart[r] + topology.Degree(var_id[r]);
    max_degree = std::max(max_degree, topology.Degree(var_id[r]));
  }
  // Swapping frees the memory before vslot is allocated; clear would keep it.
  std::vector<int32_t>().swap(var_id);
  // A variable's positions in the order their factors were filled.
  vslot.Reset(vstart[num_var]);
  std::vector<uint32_t> fill(num_var, 0);
  for (int f = 0; f < num_factor; ++f) {
    const uint32_t word = finfo[frank[f]];
    for (int t = 0; t < ArityOf(word); ++t) {
      const int v = topology.FactorVariables(f)[t];
      const uint32_t m = static_cast<uint32_t>(FactorBase(frank[f]) + 2 * t);
      // For variables b, a, a in a block starting at 12, position 2 has m = 16 and d = 2 - 1 = 1,
      // so the entry is 65 and m - 2d = 14 is position 1's message.
      vslot[vstart[vrank[v]] + fill[v]++] = (m << 2) | static_cast<uint32_t>(t - FirstPosition(word, t));
    }
  }
}

// The previous layout must cover the same ids and label count, since its arrays are indexed with
// the current ones, and no factor's new block may be smaller than its old.
void MessageLayout::CarryOver(int num_var, int num_factor, int num_label, uint64_t count,
                              const MessageLayout& previous) {
  const size_t L = static_cast<size_t>(num_label);
  messages.Reset(count * L);
  unary.Reset(num_var * L);
  if (!previous.finfo.empty() && L > 0) {
    for (int f = 0; f < num_factor; ++f) {
      // The old block's size: the arity the factor had then, not the one a
      // factor filled since has now.
      const int old = previous.frank[f];
      const double* from = previous.messages.data() + previous.FactorBase(old) * L;
      std::copy(from, from + 2 * previous.Arity(old) * L, messages.data() + FactorBase(frank[f]) * L);
    }
  }
  if (previous.unary.empty()) return;
  for (int i = 0; i < num_var; ++i) {
    const size_t from = previous.vrank[i] * L;
    std::copy(&previous.unary[from], &previous.unary[from] + L, &unary[vrank[i] * L]);
  }
}
