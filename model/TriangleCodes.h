#ifndef LANTHIX_MODEL_TRIANGLECODES_H
#define LANTHIX_MODEL_TRIANGLECODES_H

#include <utility>
#include <vector>

#include "graph/CodeOffsets.h"

// The offsets of a triangle kind's label codes a*L*L + b*L + c within its
// block, computed rather than listed: a list takes L^3 ints per kind.
// Ordered: each triple has its own weight, at its code. Otherwise every
// ordering of a label multiset shares one weight, the multisets numbered in
// the order of the sorted triples i <= j <= k (i outermost).
class TriangleCodes final : public CodeOffsets {
 public:
  void Build(int num_label, bool ordered);

  int num_codes() const override { return num_codes_; }
  int block_size() const override { return block_size_; }
  void Fill(int first, int count, int* out) const override;

  // The offset of (a, b, c), labels from 0 to L - 1.
  int Offset(int a, int b, int c) const {
    if (ordered_) return (a * num_label_ + b) * num_label_ + c;
    if (a > b) std::swap(a, b);
    if (b > c) std::swap(b, c);
    if (a > b) std::swap(a, b);
    return pair_base_[a * num_label_ + b] + c;
  }

 private:
  int num_label_ = 0;
  bool ordered_ = false;
  int num_codes_ = 0;
  int block_size_ = 0;
  // Multisets: for i <= j, the offset of (i, j, k) less k, the same for
  // every k from j on (L*L entries, those with i > j unused).
  std::vector<int> pair_base_;
};

#endif
