#include "graph/MessageLayout.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Message indices live in 30 bits of a variable's slot.
const uint64_t kMaxMessages = uint64_t(1) << 30;

}  // namespace

void MessageLayout::Build(const std::vector<int32_t>& order, int num_var, int num_factor, int num_label,
                          const int32_t* fvar, const int32_t* vdeg, const MessageLayout& previous) {
  Rank(order, num_var, num_factor);
  PlaceFactors(num_factor, fvar, previous);
  PlaceVariables(num_var, num_factor, fvar, vdeg);
  CarryOver(num_var, num_factor, num_label, previous);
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

void MessageLayout::PlaceFactors(int num_factor, const int32_t* fvar, const MessageLayout& previous) {
  fbase.Reset(num_factor);
  finfo.Reset(num_factor);
  for (int f = 0; f < num_factor; ++f) {
    FactorInfo& info = finfo[frank[f]];
    info.function = previous.finfo.empty() ? 0 : previous.finfo[previous.frank[f]].function;
    info.arity = previous.finfo.empty() ? 0 : previous.finfo[previous.frank[f]].arity;
    const int32_t* vars = fvar + static_cast<size_t>(f) * 3;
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

void MessageLayout::PlaceVariables(int num_var, int num_factor, const int32_t* fvar, const int32_t* vdeg) {
  vstart.Reset(static_cast<size_t>(num_var) + 1);
  std::vector<int32_t> var_id(num_var);
  for (int i = 0; i < num_var; ++i) var_id[vrank[i]] = i;
  max_degree = 0;
  for (int r = 0; r < num_var; ++r) {
    vstart[r + 1] = vstart[r] + vdeg[var_id[r]];
    max_degree = std::max(max_degree, static_cast<int>(vdeg[var_id[r]]));
  }
  std::vector<int32_t>().swap(var_id);
  // A variable's positions in the order their factors were filled.
  vslot.Reset(vstart[num_var]);
  std::vector<uint32_t> fill(num_var, 0);
  for (int f = 0; f < num_factor; ++f) {
    const FactorInfo& info = finfo[frank[f]];
    for (int t = 0; t < info.arity; ++t) {
      const int v = fvar[static_cast<size_t>(f) * 3 + t];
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
