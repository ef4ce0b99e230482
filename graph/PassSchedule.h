#ifndef LANTHIX_GRAPH_PASSSCHEDULE_H
#define LANTHIX_GRAPH_PASSSCHEDULE_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "graph/MessageLayout.h"
#include "graph/WorkTeam.h"

// The steps of a pass in levels that several threads can take at once and
// still get the sequential pass's results to the bit. A step reads only the
// messages its neighbours write and writes only messages its neighbours
// read, so it depends on exactly those neighbours that come before it in
// the pass. A node's level is one more than the highest level of its
// neighbours earlier in the propagation order (0 for none). A forward pass
// that runs the levels upward gives every step the inputs the sequential
// pass gives it; so does a backward pass that runs them downward, since a
// node's later neighbours all have higher levels. Steps of one level are
// never neighbours. In a breadth-first order the levels follow the
// distance from the roots, so each level is mostly one stretch of memory.
// TeamPass runs the steps of a pass through it.
class PassSchedule {
 public:
  // A run of levels that one thread takes alone (narrow levels, whose
  // steps would not pay for a barrier each) or one wide level for all.
  struct Segment {
    uint32_t begin;  // positions of Item
    uint32_t end;
    bool wide;
    // A wide level's first steps that are claimed one at a time: its
    // variables of kHeavyDegree factors or more, the most factors first.
    uint32_t heavy;
  };
  // A variable of this many factors takes as long as a claim of light
  // steps or longer: claimed with others near the end of its level, it
  // would keep every other member waiting at the barrier.
  static constexpr uint32_t kHeavyDegree = 256;

  // Levels for the layout's order of its nodes.
  void Plan(const MessageLayout& layout);
  bool planned() const { return planned_; }

  // Before each pass: every step unclaimed.
  void Restart();
  // Member's share of one pass of team: steps(items, count, up) for each
  // range it takes, the range's steps to be run from the first up (or the
  // last down when up is false), with a barrier after each segment. A
  // member whose steps throw keeps its place at the barriers, so that the
  // others are not left waiting, and the first failure lands in *failure.
  template <typename Steps>
  void TakeShare(WorkTeam* team, bool forward, int member, const Steps& steps, std::exception_ptr* failure);

  // Every step as (rank << 1) | is_factor, level by level upward, each
  // wide level's heavy steps first, the rest of every level in propagation
  // order; a backward pass takes the levels from the end. Item(k) is the
  // step at position k, of size() of them.
  uint32_t Item(uint32_t k) const;
  uint32_t size() const { return size_; }
  const std::vector<Segment>& segments() const { return segments_; }

 private:
  // Steps a member claims at a time within a wide level: a share of what
  // is left, so that the claims shrink as the level drains and its steps,
  // some of which (a variable of many factors) take far longer than
  // others, end at about the same time on every member; within these
  // bounds, a claim pays for its atomic step and keeps memory in order.
  static constexpr uint32_t kLeastClaim = 8;
  static constexpr uint32_t kMostClaim = 512;
  // Steps of a narrow segment handed to steps at a time.
  static constexpr uint32_t kSlice = 4096;
  static uint32_t ClaimSize(uint32_t left, int members) {
    return std::max(kLeastClaim, std::min(kMostClaim, left / (8 * static_cast<uint32_t>(members))));
  }
  // Steps at consecutive ranks of one kind: the items at positions at,
  // at + 1, ... up to the next stretch's at are first, first + 2, ... In a
  // breadth-first order a level is a few such stretches, so the plan keeps
  // a few bytes per stretch where a list of every step would take four per
  // node.
  struct Stretch {
    uint32_t at;
    uint32_t first;
  };
  // A level's steps before they are placed: count items from first.
  struct Span {
    uint32_t first;
    uint32_t count;
  };
  // Appends the span to stretches_ at position size_, joined to the last
  // stretch when it goes on from it.
  void Append(Span span);
  // Appends the level's spans, its variables of kHeavyDegree factors or
  // more first, the most factors first, and returns how many those are.
  uint32_t AppendHeavyFirst(const MessageLayout& layout, const Span* spans, size_t count);
  // The count items from position k on, into out.
  void Expand(uint32_t k, uint32_t count, uint32_t* out) const;

  std::vector<Stretch> stretches_;
  uint32_t size_ = 0;
  std::vector<Segment> segments_;
  // The next unclaimed step of each wide segment of the pass under way.
  std::unique_ptr<std::atomic<uint32_t>[]> cursors_;
  bool planned_ = false;
};

// A forward pass takes the segments upward, a backward one downward, each
// range of steps in the pass's own direction. The steps of a wide level are
// never neighbours, so any order of them gives the same messages: both
// directions claim them from the front, where the heavy ones lie, so that
// the longest steps start first and the level ends on light ones.
template <typename Steps>
void PassSchedule::TakeShare(WorkTeam* team, bool forward, int member, const Steps& steps,
                             std::exception_ptr* failure) {
  const size_t count = segments_.size();
  uint32_t items[kSlice];
  for (size_t n = 0; n < count; ++n) {
    const size_t g = forward ? n : count - 1 - n;
    const Segment& segment = segments_[g];
    try {
      if (segment.wide) {
        const uint32_t width = segment.end - segment.begin;
        for (;;) {
          const uint32_t seen = cursors_[g].load(std::memory_order_relaxed);
          if (seen >= width) break;
          const uint32_t claim = seen < segment.heavy ? 1 : ClaimSize(width - seen, team->size());
          const uint32_t at = cursors_[g].fetch_add(claim, std::memory_order_relaxed);
          if (at >= width) break;
          const uint32_t taken = std::min(claim, width - at);
          Expand(segment.begin + at, taken, items);
          steps(items, taken, forward);
        }
      } else if (member == 0) {
        // A slice at a time in the pass's direction: the segment's levels
        // keep their order.
        const uint32_t width = segment.end - segment.begin;
        for (uint32_t done = 0; done < width; done += kSlice) {
          const uint32_t taken = std::min(kSlice, width - done);
          Expand(forward ? segment.begin + done : segment.end - done - taken, taken, items);
          steps(items, taken, forward);
        }
      }
    } catch (...) {
      if (!*failure) *failure = std::current_exception();
    }
    team->Sync();
  }
}

#endif
