#include "graph/ScaledProduct.h"

#include <algorithm>
#include <limits>

void ScaledProduct::Align(const ScaledProduct* v, int n, double* out) {
  // The largest binary exponent of a non-zero finite entry; zeros and
  // not-a-number values pass through as they are.
  int64_t top = std::numeric_limits<int64_t>::min();
  for (int k = 0; k < n; ++k) {
    const double m = v[k].mantissa_;
    if (m == 0.0 || !std::isfinite(m)) continue;
    int shift = 0;
    std::frexp(m, &shift);
    top = std::max(top, v[k].exponent_ + shift);
  }
  if (top == std::numeric_limits<int64_t>::min()) top = 0;
  for (int k = 0; k < n; ++k) {
    // Below -1100 every mantissa ends as 0, and only a zero's exponent can
    // lie above top; the clamp keeps the shift an int.
    const int64_t shift = std::min<int64_t>(std::max<int64_t>(v[k].exponent_ - top, -1100), 1100);
    out[k] = std::ldexp(v[k].mantissa_, static_cast<int>(shift));
  }
}

void ScaledProduct::Normalize(const ScaledProduct* v, int n, double* out) {
  Align(v, n, out);
  double sum = 0.0;
  for (int k = 0; k < n; ++k) sum += out[k];
  for (int k = 0; k < n; ++k) out[k] /= sum;
}
