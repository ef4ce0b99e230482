#include "graph/PassSchedule.h"

#include <algorithm>

namespace {

// A level of at least this many steps is shared out; narrower ones go to
// one thread, several in a row between two barriers.
const uint32_t kWideLevel = 1024;

}  // namespace

// Built when the graph's messages may already be resident, so its scratch
// is kept to a few bytes per node: levels by rank. The links come from the
// variables' side of the layout (vstart, vslot), which every graph keeps: a
// variable takes its level from its factors visited before it, and hands
// its own to those visited after it.
void PassSchedule::Plan(const MessageLayout& layout) {
  const int64_t num_var = static_cast<int64_t>(layout.vrank.size());
  const int64_t num_factor = static_cast<int64_t>(layout.frank.size());
  // flevel: a visited factor's level; before its visit, -2 minus the
  // highest level of its variables visited so far (-1 for none), so that a
  // negative entry tells an unvisited factor and a factor's level is one
  // more than that highest level.
  std::vector<int32_t> vlevel(num_var, 0);
  std::vector<int32_t> flevel(num_factor, -1);
  int32_t top = -1;
  layout.ForEachInOrder([&](bool is_factor, int r) {
    int32_t level = 0;
    if (is_factor) {
      level = -1 - flevel[r];
      flevel[r] = level;
    } else {
      const uint32_t begin = layout.vstart[r], end = layout.vstart[r + 1];
      for (uint32_t p = begin; p < end; ++p) {
        const int32_t f = flevel[layout.FactorRankOfSlot(p)];
        if (f >= 0) level = std::max(level, f + 1);
      }
      for (uint32_t p = begin; p < end; ++p) {
        int32_t& f = flevel[layout.FactorRankOfSlot(p)];
        if (f < 0) f = std::min(f, -2 - level);
      }
      vlevel[r] = level;
    }
    top = std::max(top, level);
  });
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
