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
  int a = first / (L * L);
  int b = first / L % L;
  int c = first % L;
  for (int n = 0; n < count; ++n) {
    out[n] = Offset(a, b, c);
    if (++c < L) continue;
    c = 0;
    if (++b < L) continue;
    b = 0;
    ++a;
  }
}
