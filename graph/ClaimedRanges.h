#ifndef LANTHIX_GRAPH_CLAIMEDRANGES_H
#define LANTHIX_GRAPH_CLAIMEDRANGES_H

#include <algorithm>
#include <atomic>
#include <cstddef>

// [0, count) cut in consecutive pieces that a team's members claim one
// after another from a shared counter, each taking the next piece when it
// is done with its last. Several pieces per member rather than one each: a
// member that starts late, or is held up by a costly element or the
// machine's other work, leaves the rest of its share to those that are
// done, instead of everybody waiting for it. Which member takes which piece
// varies from run to run, so the work of a piece must not depend on it.
class ClaimedRanges {
 public:
  // count / (per_member * members) elements a piece, and least at the
  // fewest: a claim costs an atomic step, and a piece's first elements
  // miss the fetching ahead.
  static size_t PieceSize(size_t count, size_t members, size_t per_member, size_t least) {
    return std::max(least, count / (per_member * members));
  }

  ClaimedRanges(size_t count, size_t piece) : count_(count), piece_(piece) {}

  // Runs body(begin, end) on each piece the calling member claims, until
  // none is left.
  template <typename Body>
  void Take(const Body& body) {
    for (size_t begin = next_.fetch_add(piece_, std::memory_order_relaxed); begin < count_;
         begin = next_.fetch_add(piece_, std::memory_order_relaxed)) {
      body(begin, std::min(count_, begin + piece_));
    }
  }

 private:
  const size_t count_;
  const size_t piece_;
  std::atomic<size_t> next_{0};
};

#endif
