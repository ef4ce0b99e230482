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
  PlaceVariables(topology);
  CarryOver(num_var, num_factor, num_label, previous);
  big_labels.Reset(num_label > 256 ? static_cast<size_t>(num_factor) * 3 : 0);
}

std::vector<int32_t> MessageLayout::Order() const {
  const int64_t num_node = static_cast<int64_t>(is_factor.size());
  const int64_t num_var = static_cast<int64_t>(vrank.size());
  const int64_t num_factor = static_cast<int64_t>(frank.size());
  std::vector<int32_t> var_id(num_var), factor_id(num_factor);
  for (int64_t i = 0; i < num_var; ++i) var_id[vrank[i]] = static_cast<int32_t>(i);
  for (int64_t f = 0; f < num_factor; ++f) factor_id[frank[f]] = static_cast<int32_t>(num_var + f);
  std::vector<int32_t> order(num_node);
  int64_t vr = 0;
  int64_t fr = 0;
  for (int64_t k = 0; k < num_node; ++k) order[k] = is_factor[k] ? factor_id[fr++] : var_id[vr++];
  return order;
}

void MessageLayout::MarkKnown(const std::vector<int>& known_labels, const GraphTopology& topology) {
  for (int f = 0; f < topology.factor_count(); ++f) {
    const int r = frank[f];
    FactorInfo& info = finfo[r];
    const int32_t* vars = topology.FactorVariables(f);
    unsigned mask = 0;
    for (int t = 0; t < info.arity && t < 3; ++t) {
      const int label = known_labels[vars[t]];
      if (label < 0) continue;
      mask |= 1u << t;
      if (big_labels.empty()) {
        info.known_label[t] = static_cast<uint8_t>(label);
      } else {
        big_labels[static_cast<size_t>(r) * 3 + t] = label;
      }
    }
    info.known_mask = static_cast<uint8_t>(mask);
  }
}

void MessageLayout::Rank(const std::vector<int32_t>& order, int num_var, int num_factor) {
  const int num_node = num_var + num_factor;
  is_factor.Reset(num_node);
  vrank.Reset(num_var);
  frank.Reset(num_factor);
  int vr = 0;
  int fr = 0;
  for (int k = 0; k < num_node; ++k) {
    const int id = order[k];
    is_factor[k] = id >= num_var;
    if (id < num_var) {
      vrank[id] = vr++;
    } else {
      frank[id - num_var] = fr++;
    }
  }
}

void MessageLayout::PlaceFactors(const GraphTopology& topology) {
  const int num_factor = topology.factor_count();
  fbase.Reset(num_factor);
  finfo.Reset(num_factor);
  for (int f = 0; f < num_factor; ++f) {
    FactorInfo& info = finfo[frank[f]];
    info.function = topology.FactorFunctionIndex(f);
    info.arity = static_cast<uint8_t>(topology.FactorArity(f));
    const int32_t* vars = topology.FactorVariables(f);
    const int first1 = info.arity > 1 && vars[1] == vars[0] ? 0 : 1;
    const int first2 = info.arity < 3 ? 2 : vars[2] == vars[0] ? 0 : vars[2] == vars[1] ? first1 : 2;
    info.first = static_cast<uint8_t>(first1 | (first2 << 1));
  }
  uint64_t count = 0;
  for (int r = 0; r < num_factor; ++r) {
    fbase[r] = static_cast<uint32_t>(count);
    count += 2 * finfo[r].arity;
    if (count >= kMaxMessages) throw std::length_error("factor graph too large for its message index");
  }
}

void MessageLayout::PlaceVariables(const GraphTopology& topology) {
  const int num_var = topology.variable_count();
  const int num_factor = topology.factor_count();
  vstart.Reset(static_cast<size_t>(num_var) + 1);
  std::vector<int32_t> var_id(num_var);
  for (int i = 0; i < num_var; ++i) var_id[vrank[i]] = i;
  max_degree = 0;
  for (int r = 0; r < num_var; ++r) {
    vstart[r + 1] = vstart[r] + topology.Degree(var_id[r]);
    max_degree = std::max(max_degree, topology.Degree(var_id[r]));
  }
  std::vector<int32_t>().swap(var_id);
  // A variable's positions in the order their factors were filled.
  vslot.Reset(vstart[num_var]);
  std::vector<uint32_t> fill(num_var, 0);
  for (int f = 0; f < num_factor; ++f) {
    const FactorInfo& info = finfo[frank[f]];
    for (int t = 0; t < info.arity; ++t) {
      const int v = topology.FactorVariables(f)[t];
      const uint32_t m = fbase[frank[f]] + 2 * t;
      vslot[vstart[vrank[v]] + fill[v]++] = (m << 2) | static_cast<uint32_t>(t - FirstPosition(info, t));
    }
  }
}

void MessageLayout::CarryOver(int num_var, int num_factor, int num_label, const MessageLayout& previous) {
  const size_t L = static_cast<size_t>(num_label);
  const uint64_t count = num_factor == 0 ? 0 : fbase[num_factor - 1] + 2 * finfo[num_factor - 1].arity;
  messages.Reset(count * L);
  unary.Reset(num_var * L);
  marginal.Reset(num_var * L);
  if (!previous.finfo.empty() && L > 0) {
    for (int f = 0; f < num_factor; ++f) {
      // The old block's size, not the arity, which a factor filled since
      // has already.
      const size_t old = static_cast<size_t>(previous.frank[f]);
      const size_t end = old + 1 < previous.fbase.size() ? previous.fbase[old + 1] : previous.messages.size() / L;
      const double* from = previous.messages.data() + previous.fbase[old] * L;
      std::copy(from, from + (end - previous.fbase[old]) * L, messages.data() + fbase[frank[f]] * L);
    }
  }
  if (previous.unary.empty()) return;
  for (int i = 0; i < num_var; ++i) {
    const size_t from = previous.vrank[i] * L;
    std::copy(&previous.unary[from], &previous.unary[from] + L, &unary[vrank[i] * L]);
    std::copy(&previous.marginal[from], &previous.marginal[from] + L, &marginal[vrank[i] * L]);
  }
}
