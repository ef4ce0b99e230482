#include "graph/PassSchedule.h"

#include <algorithm>

namespace {

// A level of at least this many steps is shared out; narrower ones go to
// one thread, several in a row between two barriers.
const uint32_t kWideLevel = 1024;

}  // namespace

// Built when the graph's messages may already be resident, so its scratch
// is kept to a few bytes per node: levels by rank, and each factor rank's id.
void PassSchedule::Plan(const MessageLayout& layout, const GraphTopology& topology) {
  const int64_t num_var = static_cast<int64_t>(layout.vrank.size());
  const int64_t num_factor = static_cast<int64_t>(layout.frank.size());
  // A topology that released its factors' variables: they come from the layout.
  const MessageLayout::RankedVariables ranked =
      topology.has_factor_variables() ? MessageLayout::RankedVariables() : layout.FactorVariablesByRank();
  std::vector<int32_t> factor_id(ranked.ranks.empty() ? num_factor : 0);
  for (size_t f = 0; f < factor_id.size(); ++f) factor_id[layout.frank[f]] = static_cast<int32_t>(f);
  // vlevel: a visited variable's level, -1 before; vpush: the highest
  // level of its factors visited so far (a variable's level is one more).
  std::vector<int32_t> vlevel(num_var, -1);
  std::vector<int32_t> vpush(num_var, -1);
  std::vector<int32_t> flevel(num_factor);
  int32_t top = -1;
  layout.ForEachInOrder([&](bool is_factor, int r) {
    int32_t level = 0;
    if (is_factor) {
      const int arity = layout.Arity(r);
      const int32_t* vars = ranked.ranks.empty() ? topology.FactorVariables(factor_id[r])
                                                 : &ranked.ranks[static_cast<size_t>(r) * ranked.stride];
      const auto rank_of = [&](int32_t v) { return ranked.ranks.empty() ? layout.vrank[v] : v; };
      for (int t = 0; t < arity && t < 3; ++t) level = std::max(level, vlevel[rank_of(vars[t])] + 1);
      for (int t = 0; t < arity && t < 3; ++t) {
        const int32_t v = rank_of(vars[t]);
        if (vlevel[v] < 0) vpush[v] = std::max(vpush[v], level);
      }
      flevel[r] = level;
    } else {
      level = vpush[r] + 1;
      vlevel[r] = level;
    }
    top = std::max(top, level);
  });
  std::vector<int32_t>().swap(vpush);
  std::vector<int32_t>().swap(factor_id);
  // Level by level, each in propagation order.
  std::vector<uint32_t> start(static_cast<size_t>(top) + 2, 0);
  for (int64_t r = 0; r < num_var; ++r) ++start[vlevel[r] + 1];
  for (int64_t r = 0; r < num_factor; ++r) ++start[flevel[r] + 1];
  for (size_t l = 1; l < start.size(); ++l) start[l] += start[l - 1];
  items_.assign(num_var + num_factor, 0);
  std::vector<uint32_t> fill(start.begin(), start.end() - 1);
  layout.ForEachInOrder([&](bool is_factor, int r) {
    const uint32_t item = static_cast<uint32_t>(r) << 1;
    if (is_factor) {
      items_[fill[flevel[r]]++] = item | 1u;
    } else {
      items_[fill[vlevel[r]]++] = item;
    }
  });
  segments_.clear();
  for (size_t l = 0; l + 1 < start.size(); ++l) {
    const bool wide = start[l + 1] - start[l] >= kWideLevel;
    if (!wide && !segments_.empty() && !segments_.back().wide) {
      segments_.back().end = start[l + 1];
    } else {
      const uint32_t heavy = wide ? HeavyFirst(layout, start[l], start[l + 1]) : 0;
      segments_.push_back({start[l], start[l + 1], wide, heavy});
    }
  }
  cursors_.reset(new std::atomic<uint32_t>[segments_.size()]);
  planned_ = true;
}

uint32_t PassSchedule::HeavyFirst(const MessageLayout& layout, uint32_t begin, uint32_t end) {
  auto degree = [&layout](uint32_t item) -> uint32_t {
    if ((item & 1) != 0) return 0;
    const uint32_t r = item >> 1;
    return layout.vstart[r + 1] - layout.vstart[r];
  };
  uint32_t* first = items_.data() + begin;
  uint32_t* last = items_.data() + end;
  uint32_t* light = std::stable_partition(first, last, [&](uint32_t item) { return degree(item) >= kHeavyDegree; });
  std::stable_sort(first, light, [&](uint32_t a, uint32_t b) { return degree(a) > degree(b); });
  return static_cast<uint32_t>(light - first);
}

void PassSchedule::Restart() {
  for (size_t g = 0; g < segments_.size(); ++g) cursors_[g].store(0, std::memory_order_relaxed);
}
