#include "graph/PassSchedule.h"

#include <algorithm>

#include "graph/LargeArray.h"

namespace {

// A level of at least this many steps is shared out; narrower ones go to
// one thread, several in a row between two barriers.
const uint32_t kWideLevel = 1024;

}  // namespace

// Built when the graph's messages may already be resident, so its scratch
// is kept to a few bytes per node: levels by rank, mapped for the plan
// alone so that they leave no hole in the heap. The links come from the
// variables' side of the layout (vstart, vslot), which every graph keeps: a
// variable takes its level from its factors visited before it, and hands
// its own to those visited after it.
void PassSchedule::Plan(const MessageLayout& layout) {
  const size_t num_var = layout.vrank.size();
  const size_t num_factor = layout.frank.size();
  // flevel: a visited factor's level; before its visit, -2 minus the
  // highest level of its variables visited so far (-1 for none), so that a
  // negative entry tells an unvisited factor and a factor's level is one
  // more than that highest level.
  LargeArray<int32_t> vlevel(num_var);
  LargeArray<int32_t> flevel(num_factor);
  std::fill(flevel.data(), flevel.data() + num_factor, -1);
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
  const size_t levels = static_cast<size_t>(top + 1);
  // Each level's steps in propagation order, as spans of consecutive ranks
  // of one kind: counted first, then placed level by level.
  auto each_item = [&](const auto& visit) {
    layout.ForEachInOrder([&](bool is_factor, int r) {
      const uint32_t item = static_cast<uint32_t>(r) << 1 | (is_factor ? 1u : 0u);
      visit(is_factor ? flevel[r] : vlevel[r], item);
    });
  };
  std::vector<uint32_t> last(levels, 0), steps(levels, 0), spans(levels + 1, 0);
  each_item([&](int32_t level, uint32_t item) {
    if (steps[level] == 0 || item != last[level] + 2) ++spans[level + 1];
    ++steps[level];
    last[level] = item;
  });
  for (size_t l = 1; l <= levels; ++l) spans[l] += spans[l - 1];
  std::vector<Span> placed(spans[levels]);
  std::vector<uint32_t> next(spans.begin(), spans.end() - 1);
  std::fill(steps.begin(), steps.end(), 0);
  each_item([&](int32_t level, uint32_t item) {
    if (steps[level] == 0 || item != last[level] + 2) {
      placed[next[level]++] = {item, 1};
    } else {
      ++placed[next[level] - 1].count;
    }
    ++steps[level];
    last[level] = item;
  });
  vlevel.Free();
  flevel.Free();
  stretches_.clear();
  size_ = 0;
  segments_.clear();
  for (size_t l = 0; l < levels; ++l) {
    const uint32_t begin = size_;
    const bool wide = steps[l] >= kWideLevel;
    const Span* first = placed.data() + spans[l];
    const size_t count = spans[l + 1] - spans[l];
    if (!wide) {
      for (size_t k = 0; k < count; ++k) Append(first[k]);
      if (!segments_.empty() && !segments_.back().wide) {
        segments_.back().end = size_;
        continue;
      }
      segments_.push_back({begin, size_, false, 0});
      continue;
    }
    const uint32_t heavy = AppendHeavyFirst(layout, first, count);
    segments_.push_back({begin, size_, true, heavy});
  }
  stretches_.shrink_to_fit();
  cursors_.reset(new std::atomic<uint32_t>[segments_.size()]);
  planned_ = true;
}

void PassSchedule::Append(Span span) {
  if (span.count == 0) return;
  if (stretches_.empty() || span.first != Item(size_ - 1) + 2) stretches_.push_back({size_, span.first});
  size_ += span.count;
}

uint32_t PassSchedule::AppendHeavyFirst(const MessageLayout& layout, const Span* spans, size_t count) {
  auto degree = [&layout](uint32_t item) -> uint32_t {
    if ((item & 1) != 0) return 0;
    const uint32_t r = item >> 1;
    return layout.vstart[r + 1] - layout.vstart[r];
  };
  std::vector<uint32_t> heavy;
  for (size_t k = 0; k < count; ++k) {
    for (uint32_t n = 0; n < spans[k].count; ++n) {
      const uint32_t item = spans[k].first + 2 * n;
      if (degree(item) >= kHeavyDegree) heavy.push_back(item);
    }
  }
  std::stable_sort(heavy.begin(), heavy.end(), [&](uint32_t a, uint32_t b) { return degree(a) > degree(b); });
  for (uint32_t item : heavy) Append({item, 1});
  // The light steps in their order, each span cut around its heavy ones.
  for (size_t k = 0; k < count; ++k) {
    uint32_t from = 0;
    for (uint32_t n = 0; n < spans[k].count; ++n) {
      const uint32_t item = spans[k].first + 2 * n;
      if (degree(item) < kHeavyDegree) continue;
      Append({spans[k].first + 2 * from, n - from});
      from = n + 1;
    }
    Append({spans[k].first + 2 * from, spans[k].count - from});
  }
  return static_cast<uint32_t>(heavy.size());
}

uint32_t PassSchedule::Item(uint32_t k) const {
  const auto after = std::upper_bound(stretches_.begin(), stretches_.end(), k,
                                      [](uint32_t position, const Stretch& s) { return position < s.at; });
  const Stretch& s = *(after - 1);
  return s.first + 2 * (k - s.at);
}

void PassSchedule::Expand(uint32_t k, uint32_t count, uint32_t* out) const {
  if (count == 0) return;
  size_t j = static_cast<size_t>(std::upper_bound(stretches_.begin(), stretches_.end(), k,
                                                  [](uint32_t position, const Stretch& s) { return position < s.at; }) -
                                 stretches_.begin()) - 1;
  for (uint32_t n = 0; n < count; ++n) {
    const uint32_t position = k + n;
    while (j + 1 < stretches_.size() && stretches_[j + 1].at <= position) ++j;
    out[n] = stretches_[j].first + 2 * (position - stretches_[j].at);
  }
}

void PassSchedule::Restart() {
  for (size_t g = 0; g < segments_.size(); ++g) cursors_[g].store(0, std::memory_order_relaxed);
}
