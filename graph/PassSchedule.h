#ifndef LANTHIX_GRAPH_PASSSCHEDULE_H
#define LANTHIX_GRAPH_PASSSCHEDULE_H

#include <cstdint>
#include <vector>

#include "graph/MessageLayout.h"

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
class PassSchedule {
 public:
  // A run of levels that one thread takes alone (narrow levels, whose
  // steps would not pay for a barrier each) or one wide level for all.
  struct Segment {
    uint32_t begin;  // into items
    uint32_t end;
    bool wide;
  };

  // Levels for the layout's order; fvar: 3 variables per factor id.
  void Build(const MessageLayout& layout, const int32_t* fvar);
  void Clear();
  bool built() const { return built_; }

  // Every step as (rank << 1) | is_factor, level by level upward, each
  // level in propagation order; a backward pass takes them from the end.
  const std::vector<uint32_t>& items() const { return items_; }
  const std::vector<Segment>& segments() const { return segments_; }

 private:
  std::vector<uint32_t> items_;
  std::vector<Segment> segments_;
  bool built_ = false;
};

#endif
