#ifndef LANTHIX_GRAPH_MESSAGELAYOUT_H
#define LANTHIX_GRAPH_MESSAGELAYOUT_H

#include <cstdint>
#include <vector>

#include "graph/GraphTopology.h"
#include "graph/LargeArray.h"

// Where the messages live: what a graph's passes read and write, for one
// propagation order. Every node has a rank among the nodes of its kind in
// that order, and the arrays are indexed by rank, so a pass reads them from
// front to back (or back to front). Factor of rank r keeps all its
// messages in one block at fbase[r]: for each position t the message from
// its variable, then the one to it (an edge of two labels is one cache
// line). A factor's step reads and writes its own block only; a variable's
// step reads and writes one entry of each of its factors' blocks. The
// clamp masks of a run live here too, beside the factors they clamp.
class MessageLayout {
 public:
  struct FactorInfo {
    int32_t function;        // the topology's index of the factor's function
    uint8_t arity;           // 0 for a factor not filled
    uint8_t first;           // bit 0: first position of the variable at 1; bits 1-2: at 2
    uint8_t known_mask;      // bit t: the variable at position t has a known label
    uint8_t known_label[3];  // when num_label <= 256
  };
  static int FirstPosition(const FactorInfo& info, int t) {
    return t == 0 ? 0 : t == 1 ? (info.first & 1) : (info.first >> 1);
  }

  // The arrays of topology for order (every node id once). Messages,
  // unaries and marginals keep the values previous (the layout before,
  // empty at first) held; a factor without a block there has zeros. No
  // label is known until MarkKnown.
  void Place(const std::vector<int32_t>& order, const GraphTopology& topology, const MessageLayout& previous);
  // The node ids in the order the arrays were placed for.
  std::vector<int32_t> Order() const;
  // Each factor's clamp mask and known labels, from every variable's known
  // label by id (-1: none).
  void MarkKnown(const std::vector<int>& known_labels, const GraphTopology& topology);
  // The known label of the variable at position t of the factor of rank r,
  // when its mask has bit t.
  int KnownLabel(int r, int t) const {
    return big_labels.empty() ? finfo[r].known_label[t] : big_labels[static_cast<size_t>(r) * 3 + t];
  }

  LargeArray<uint8_t> is_factor;  // per propagation position
  LargeArray<int32_t> vrank;      // id to rank
  LargeArray<int32_t> frank;
  LargeArray<uint32_t> vstart;  // by rank, num_var + 1: the variable's range of vslot
  // Per variable position: (m << 2) | d, where m is the message index of
  // the slot the factor reads from this variable's position t, m + 1 the
  // one it writes to it, and m - 2d the slot of the variable's first
  // position in the factor, which is where the variable delivers.
  LargeArray<uint32_t> vslot;
  LargeArray<uint32_t> fbase;  // by rank, in messages of num_label doubles
  LargeArray<FactorInfo> finfo;
  LargeArray<int32_t> big_labels;  // 3 per factor rank, when num_label > 256
  LargeArray<double> messages;
  LargeArray<double> unary;     // by rank
  LargeArray<double> marginal;  // by rank
  int max_degree = 0;

 private:
  void Rank(const std::vector<int32_t>& order, int num_var, int num_factor);
  void PlaceFactors(const GraphTopology& topology);
  void PlaceVariables(const GraphTopology& topology);
  void CarryOver(int num_var, int num_factor, int num_label, const MessageLayout& previous);
};

#endif
