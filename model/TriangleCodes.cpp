#include "model/TriangleCodes.h"

#include <cstddef>

void TriangleCodes::Build(int num_label, bool ordered) {
  const int L = num_label;
  num_label_ = L;
  ordered_ = ordered;
  num_codes_ = L * L * L;
  pair_base_.clear();
  if (ordered) {
    block_size_ = num_codes_;
    return;
  }
  // The multisets with i <= j come in a run over k = j .. L - 1.
  pair_base_.assign(static_cast<size_t>(L) * L, 0);
  int c = 0;
  for (int i = 0; i < L; ++i) {
    for (int j = i; j < L; ++j) {
      pair_base_[i * L + j] = c - j;
      pair_base_[j * L + i] = c - j;
      c += L - j;
    }
  }
  block_size_ = c;
}

void TriangleCodes::Fill(int first, int count, int* out) const {
  if (ordered_) {
    for (int n = 0; n < count; ++n) out[n] = first + n;
    return;
  }
  if (count <= 0) return;
  const int L = num_label_;
  int ab = first / L;
  int c = first % L;
  while (count > 0) {
    const int n = count < L - c ? count : L - c;
    FillRow(ab / L, ab % L, c, c + n, out);
    out += n;
    count -= n;
    c = 0;
    ++ab;
  }
}

void TriangleCodes::FillRow(int a, int b, int begin, int end, int* out) const {
  // With lo <= hi the two labels in order, (a, b, c) sorts as (c, lo, hi)
  // or (lo, c, hi) while c is below hi, both at the base of the pair
  // {lo, c} (the table holds either order), and as (lo, hi, c) from hi on.
  const int L = num_label_;
  const int lo = a < b ? a : b;
  const int hi = a < b ? b : a;
  const int* row = pair_base_.data() + lo * L;
  int c = begin;
  for (const int stop = end < hi ? end : hi; c < stop; ++c) *out++ = row[c] + hi;
  const int base = row[hi];
  for (; c < end; ++c) *out++ = base + c;
}
