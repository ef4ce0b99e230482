#ifndef LANTHIX_GRAPH_SCALEDPRODUCT_H
#define LANTHIX_GRAPH_SCALEDPRODUCT_H

#include <cmath>
#include <cstdint>

// A product of non-negative factors kept as mantissa x 2^exponent, so that
// it neither underflows nor overflows however many factors it takes: a
// variable of high degree multiplies one message entry per neighbour, each
// at most 1, and the plain product leaves the range of a double after
// about a thousand of them.
//
// The mantissa is only ever scaled by powers of two, which is exact, so
// each multiplication rounds exactly as the plain product does while that
// stays in the normal range: where the plain product is sound, the values
// read from here are the same to the bit.
class ScaledProduct {
 public:
  ScaledProduct() = default;
  explicit ScaledProduct(double start) : mantissa_(start) { Rescale(); }

  void Multiply(double factor) {
    int shift = 0;
    if (!(factor >= kLow && factor <= kHigh) && factor != 0.0 && std::isfinite(factor)) {
      factor = std::frexp(factor, &shift);
    }
    mantissa_ *= factor;
    exponent_ += shift;
    if (!(mantissa_ >= kLow && mantissa_ <= kHigh)) Rescale();
  }
  ScaledProduct Times(const ScaledProduct& other) const {
    ScaledProduct result;
    result.mantissa_ = mantissa_ * other.mantissa_;
    result.exponent_ = exponent_ + other.exponent_;
    if (!(result.mantissa_ >= kLow && result.mantissa_ <= kHigh)) result.Rescale();
    return result;
  }

  // Writes v[0 .. n) as doubles that share one power of two, chosen so
  // that the largest lies in [0.5, 1): their order and ratios are kept,
  // and entries below 2^-1074 of the largest become 0.
  static void Align(const ScaledProduct* v, int n, double* out);
  // Align, then each entry divided by the sum of all n, in index order.
  static void Normalize(const ScaledProduct* v, int n, double* out);

 private:
  // Mantissas and factors are kept within these bounds, so the product of
  // two never leaves the normal range.
  static constexpr double kLow = 0x1p-400;
  static constexpr double kHigh = 0x1p400;

  void Rescale() {
    if (mantissa_ == 0.0 || !std::isfinite(mantissa_)) return;
    int shift = 0;
    mantissa_ = std::frexp(mantissa_, &shift);
    exponent_ += shift;
  }

  double mantissa_ = 1.0;
  int64_t exponent_ = 0;
};

#endif
