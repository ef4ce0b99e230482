#ifndef LANTHIX_MODEL_TRIANGLECODES_H
#define LANTHIX_MODEL_TRIANGLECODES_H

#include <utility>
#include <vector>

#include "model/CodeOffsets.h"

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
  // The offsets of (a, b, c) for c = begin .. end - 1 into out.
  void FillRow(int a, int b, int begin, int end, int* out) const;

  int num_label_ = 0;
  bool ordered_ = false;
  int num_codes_ = 0;
  int block_size_ = 0;
  // Multisets: at [x*L + y], with i <= j the labels x and y in order, the
  // offset of (i, j, k) less k, which holds for every k from j on. Both
  // orders of a pair hold it, so a row of codes reads it contiguously.
  std::vector<int> pair_base_;
};

#endif
