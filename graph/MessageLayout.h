#ifndef LANTHIX_GRAPH_MESSAGELAYOUT_H
#define LANTHIX_GRAPH_MESSAGELAYOUT_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "graph/GraphTopology.h"
#include "graph/LargeArray.h"

// Where the messages live: what a graph's passes read and write, for one
// propagation order. Every node has a rank among the nodes of its kind in
// that order, and the arrays are indexed by rank, so a pass reads them from
// front to back (or back to front). Factor of rank r keeps all its
// messages in one block at FactorBase(r): for each position t the message
// from its variable, then the one to it (an edge of two labels is one cache
// line). A factor's step reads and writes its own block only; a variable's
// step reads and writes one entry of each of its factors' blocks. The
// clamp masks of a run live here too, beside the factors they clamp.
class MessageLayout {
 public:
  // What a factor's step needs besides its messages, in one word (finfo):
  // bits 0-1 its arity (0 for a factor not filled), bit 2 the first
  // position of the variable at position 1, bits 3-4 that of the variable
  // at 2, bits 5-7 the clamp mask (bit t: the variable at position t has a
  // known label), bits 8-19 the known labels, four bits each, and bits
  // 20-31 the topology's index of its function. A label or an index too
  // large for its bits lives in big_labels or big_functions instead.
  static constexpr int kLabelBits = 4;
  static constexpr int kFunctionShift = 20;
  static int ArityOf(uint32_t word) { return static_cast<int>(word & 3); }
  static int FirstPosition(uint32_t word, int t) {
    return t == 0 ? 0 : t == 1 ? static_cast<int>((word >> 2) & 1) : static_cast<int>((word >> 3) & 3);
  }
  static int KnownMaskOf(uint32_t word) { return static_cast<int>((word >> 5) & 7); }

  // The arrays of topology for order (every node id once). Messages and
  // unaries keep the values previous (the layout before,
  // empty at first) held; a factor without a block there has zeros. No
  // label is known until MarkKnown.
  void Place(const std::vector<int32_t>& order, const GraphTopology& topology, const MessageLayout& previous);
  // The node ids in the order the arrays were placed for.
  std::vector<int32_t> Order() const;
  // Each factor's clamp mask and known labels, from the topology's
  // labels; read through vslot, so the topology need not keep its
  // factors' variables.
  void MarkKnown(const GraphTopology& topology);
  // The factor of rank r at position t holds the variable of rank
  // ranks[r * stride + t] (stride 3 when some factor has three, else 2):
  // the factors' variables rebuilt from vslot, for a graph whose topology
  // no longer keeps them.
  struct RankedVariables {
    LargeArray<int32_t> ranks;
    int stride = 2;
  };
  RankedVariables FactorVariablesByRank() const;
  // The known label of the variable at position t of the factor of rank r,
  // when its mask has bit t.
  int KnownLabel(int r, int t) const {
    return big_labels.empty() ? static_cast<int>((finfo[r] >> (8 + kLabelBits * t)) & ((1u << kLabelBits) - 1))
                              : big_labels[static_cast<size_t>(r) * 3 + t];
  }
  int Arity(int r) const { return ArityOf(finfo[r]); }
  int Function(int r) const {
    return big_functions.empty() ? static_cast<int>(finfo[r] >> kFunctionShift) : big_functions[r];
  }
  // Where the block of the factor of rank r starts, in messages of
  // num_label doubles. When every factor has the same arity, every block
  // the same size, nothing is stored for it.
  bool uniform_blocks() const { return uniform_block_ >= 0; }
  // Fetches where the block of the factor of rank r starts, when that is
  // stored.
  __attribute__((always_inline)) void FetchBase(int r) const { __builtin_prefetch(&fbase_[r]); }
  uint64_t FactorBase(int r) const {
    return uniform_block_ >= 0 ? static_cast<uint64_t>(r) * static_cast<uint64_t>(uniform_block_) : fbase_[r];
  }

  // The order as runs of one kind: runs[0] variables, runs[1] factors,
  // runs[2] variables and so on, every run but the first at least one
  // long. A breadth-first order has one run per distance from its roots.
  std::vector<uint32_t> runs;
  // visit(is_factor, rank) for every node in the order.
  template <typename Visit>
  void ForEachInOrder(const Visit& visit) const;
  // visit(v, r, t) for every position t of every factor (rank r) that the
  // variable of rank v holds, v ascending: vstart and vslot front to back.
  template <typename Visit>
  void ForEachPosition(const Visit& visit) const;
  // The same for the variables of ranks first .. end - 1 alone, so that
  // ranges of them can be walked side by side.
  template <typename Visit>
  void ForEachPositionIn(int first, int end, const Visit& visit) const;
  // The rank of the factor whose block holds the message of variable
  // position p (an index into vslot).
  int FactorRankOfSlot(uint32_t p) const {
    const uint64_t m = vslot[p] >> 2;
    if (uniform_block_ == 4) return static_cast<int>(m >> 2);
    if (uniform_block_ > 0) return static_cast<int>(m / static_cast<uint64_t>(uniform_block_));
    const size_t num_factor = finfo.size();
    return static_cast<int>(std::upper_bound(fbase_.data(), fbase_.data() + num_factor, m) - fbase_.data()) - 1;
  }
  LargeArray<int32_t> vrank;  // id to rank
  LargeArray<int32_t> frank;
  LargeArray<uint32_t> vstart;  // by rank, num_var + 1: the variable's range of vslot
  // Per variable position: (m << 2) | d, where m is the message index of
  // the slot the factor reads from this variable's position t, m + 1 the
  // one it writes to it, and m - 2d the slot of the variable's first
  // position in the factor, which is where the variable delivers.
  LargeArray<uint32_t> vslot;
  LargeArray<uint32_t> finfo;  // by rank, the words above
  LargeArray<int32_t> big_labels;     // 3 per factor rank, when num_label > 16
  LargeArray<int32_t> big_functions;  // per factor rank, when there are more than 4096 functions
  LargeArray<double> messages;
  LargeArray<double> unary;  // by rank: the unary potentials, or the marginals once taken
  int max_degree = 0;

 private:
  void Rank(const std::vector<int32_t>& order, int num_var, int num_factor);
  void PlaceFactors(const GraphTopology& topology);
  void PlaceVariables(const GraphTopology& topology);
  // Where each block starts; returns the messages of all blocks.
  uint64_t PlaceBlocks();
  void CarryOver(int num_var, int num_factor, int num_label, uint64_t count, const MessageLayout& previous);

  // Messages per block when all blocks have the same size, else -1 and
  // fbase_ holds each block's start.
  int uniform_block_ = -1;
  LargeArray<uint32_t> fbase_;
};

template <typename Visit>
void MessageLayout::ForEachInOrder(const Visit& visit) const {
  int vr = 0;
  int fr = 0;
  for (size_t j = 0; j < runs.size(); ++j) {
    const bool factors = j % 2 == 1;
    for (uint32_t n = 0; n < runs[j]; ++n) visit(factors, factors ? fr++ : vr++);
  }
}

template <typename Visit>
void MessageLayout::ForEachPosition(const Visit& visit) const {
  ForEachPositionIn(0, static_cast<int>(vrank.size()), visit);
}

template <typename Visit>
void MessageLayout::ForEachPositionIn(int first, int end, const Visit& visit) const {
  const int num_factor = static_cast<int>(finfo.size());
  // Blocks of edges alone are four messages: a shift, not a division.
  const bool four = uniform_block_ == 4;
  for (int v = first; v < end; ++v) {
    for (uint32_t p = vstart[v]; p < vstart[v + 1]; ++p) {
      const uint64_t m = vslot[p] >> 2;
      int r = 0;
      if (four) {
        r = static_cast<int>(m >> 2);
      } else if (uniform_block_ > 0) {
        r = static_cast<int>(m / static_cast<uint64_t>(uniform_block_));
      } else {
        // Blocks lie in rank order: the last that starts at or before m.
        r = static_cast<int>(std::upper_bound(fbase_.data(), fbase_.data() + num_factor, m) - fbase_.data()) - 1;
      }
      visit(v, r, static_cast<int>((m - FactorBase(r)) / 2));
    }
  }
}

#endif
