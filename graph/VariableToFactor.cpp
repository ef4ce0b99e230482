#include "graph/VariableToFactor.h"

#include <cfloat>
#include <cmath>
#include <vector>

#include "graph/MessageStore.h"
#include "graph/ScaledProduct.h"

namespace {

// Scratch of SendPrefixSuffix that lives on the stack.
const size_t kStackDoubles = 512;

// Scratch of the scaled products, kept between calls.
ScaledProduct* ScaledScratch(size_t need) {
  static thread_local std::vector<ScaledProduct> scratch;
  if (scratch.size() < need) scratch.resize(need);
  return scratch.data();
}

}  // namespace

// kL is the label count when it is known at compile time, 0 otherwise; the
// arithmetic is the same either way.
template <int kL>
void VariableToFactor::SendProducts(double* diff_max) {
  if (kL != 0 && kL != num_label) {
    SendProducts<0>(diff_max);
    return;
  }
  const int degree = degree_;
  const int L = kL > 0 ? kL : num_label;
  if (degree > kExactDegree) {
    SendPrefixSuffix<kL>(diff_max);
    return;
  }
  // Message k is in[k].
  const double* const* in = in_;
  double local_max = *diff_max;
  if (kL == 0) {
    // Without a fixed label count the product is taken in full, as written.
    double* out = msg;
    for (int i = 0; i < degree; ++i) {
      for (int y = 0; y < L; ++y) {
        double product = unary[y];
        for (int k = 0; k < degree; ++k) {
          if (k != i) product *= in[k][y];
        }
        out[y] = product;
      }
      double sum = 0.0;
      for (int y = 0; y < L; ++y) sum += out[y];
      // As below: a sum under the normal range goes out of line.
      if (__builtin_expect(sum < DBL_MIN, 0)) {
        *diff_max = local_max;
        SendCheckedFrom(i, diff_max);
        return;
      }
      for (int y = 0; y < L; ++y) out[y] /= sum;
      MessageStore::Store(outbox[i], out, L, &local_max);
    }
    *diff_max = local_max;
    return;
  }
  // running: unary times messages 0 .. i-1, multiplied left to
  // right, which is where every product over the others starts; the rest of
  // the product follows in the same order as the plain loop takes it. The
  // labels are side by side in registers, two per instruction.
  SendFixed<(kL > 0 ? kL : 1)>(diff_max);
}

template <int kL>
void VariableToFactor::SendFixed(double* diff_max) {
  const int degree = degree_;
  const double* const* in = in_;
  // Read once: the loop can leave early, which keeps the compiler from
  // hoisting the load itself.
  double* const* boxes = outbox;
  MessageChange change(*diff_max);
  // The quotients and the delivery two labels at a time.
  double running[kL];
  for (int y = 0; y < kL; ++y) running[y] = unary[y];
  for (int i = 0; i < degree; ++i) {
    double v[kL];
    for (int y = 0; y < kL; ++y) v[y] = running[y];
    for (int k = i + 1; k < degree; ++k) {
      const double* m = in[k];
      for (int y = 0; y < kL; ++y) v[y] *= m[y];
    }
    const double* own = in[i];
    for (int y = 0; y < kL; ++y) running[y] *= own[y];
    double sum = 0.0;
    for (int y = 0; y < kL; ++y) sum += v[y];
    // A sum below the normal range has lost digits or is 0: this message
    // and the rest go out of line, which keeps this loop free of a call.
    // Not-a-number sums stay as they are.
    if (__builtin_expect(sum < DBL_MIN, 0)) {
      *diff_max = change.Max();
      SendCheckedFrom(i, diff_max);
      return;
    }
    FixedMessage<kL> out;
    out.Gather(v, 1);
    out.Divide(sum);
    MessageStore::Store<kL>(boxes[i], out, &change);
  }
  *diff_max = change.Max();
}

template void VariableToFactor::SendProducts<0>(double* diff_max);
template void VariableToFactor::SendProducts<2>(double* diff_max);
template void VariableToFactor::SendProducts<3>(double* diff_max);

template <int kL>
void VariableToFactor::SendPrefixSuffix(double* diff_max) {
  const int degree = degree_;
  const int L = kL > 0 ? kL : num_label;
  // suffix[k*L + y]: the product of messages k .. degree-1 at y, from the
  // right. Incoming messages do not change while the node sends, so the
  // products hold for all its messages of this step.
  const double* const* in = in_;
  // Room for the suffixes and, after them, the running prefix: on the
  // stack for the common degrees, in a buffer kept between calls for hubs.
  const size_t need = static_cast<size_t>(degree + 2) * L;
  double small[kStackDoubles];
  static thread_local std::vector<double> large;
  double* suffix = small;
  if (need > kStackDoubles) {
    if (large.size() < need) large.resize(need);
    suffix = large.data();
  }
  double* prefix = suffix + static_cast<size_t>(degree + 1) * L;
  if (kL > 0) {
    SuffixProducts<(kL > 0 ? kL : 1)>(suffix);
  } else {
    for (int y = 0; y < L; ++y) suffix[static_cast<size_t>(degree) * L + y] = 1.0;
    for (int k = degree - 1; k >= 0; --k) {
      for (int y = 0; y < L; ++y) {
        const size_t at = static_cast<size_t>(k) * L + y;
        suffix[at] = in[k][y] * suffix[at + L];
      }
    }
  }
  // Digits are lost only where a product or a suffix falls below the
  // normal range: each such step errs by at most 2^-1075, so an entry of a
  // message errs by at most (unary + 1) x degree x 2^-1075. The sum of
  // every message is at least top, the largest unary times the product of
  // all messages, so while top stays above (largest unary + 1) x DBL_MIN,
  // every message is exact up to rounding; below, the node sends in scaled
  // form. Infinite and not-a-number values stay on the plain path.
  double top = 0.0;
  double largest_unary = 0.0;
  for (int y = 0; y < L; ++y) {
    const double whole = unary[y] * suffix[y];
    if (whole > top) top = whole;
    if (unary[y] > largest_unary) largest_unary = unary[y];
  }
  if (top < (largest_unary + 1.0) * DBL_MIN && FiniteProducts(suffix)) {
    SendScaled(diff_max);
    return;
  }
  if (kL > 0) {
    SendFromSuffixes<(kL > 0 ? kL : 1)>(suffix, diff_max);
    return;
  }
  double* out = msg;
  double local_max = *diff_max;
  for (int y = 0; y < L; ++y) prefix[y] = unary[y];
  for (int i = 0; i < degree; ++i) {
    const double* after = suffix + static_cast<size_t>(i + 1) * L;
    // The last message is the prefix alone, the exact product.
    for (int y = 0; y < L; ++y) out[y] = i + 1 < degree ? prefix[y] * after[y] : prefix[y];
    double sum = 0.0;
    for (int y = 0; y < L; ++y) sum += out[y];
    for (int y = 0; y < L; ++y) out[y] /= sum;
    for (int y = 0; y < L; ++y) prefix[y] *= in[i][y];
    MessageStore::Store(outbox[i], out, L, &local_max);
  }
  *diff_max = local_max;
}

// The suffixes of SendPrefixSuffix with kL labels in registers: the running
// product stays in them from one message to the next.
template <int kL>
void VariableToFactor::SuffixProducts(double* suffix) const {
  FixedMessage<kL> product;
  product.SetAll(1.0);
  product.SaveTo(suffix + static_cast<size_t>(degree_) * kL);
  for (int k = degree_ - 1; k >= 0; --k) {
    FixedMessage<kL> next;
    next.LoadFrom(in_[k]);
    next.MultiplyBy(product);
    product = next;
    product.SaveTo(suffix + static_cast<size_t>(k) * kL);
  }
}

// The messages of SendPrefixSuffix with kL labels, from its suffixes: each
// the prefix times the suffix after it (the last the prefix alone), divided
// by its sum, the labels side by side in registers.
template <int kL>
void VariableToFactor::SendFromSuffixes(const double* suffix, double* diff_max) {
  FixedMessage<kL> prefix;
  prefix.LoadFrom(unary);
  MessageChange change(*diff_max);
  for (int i = 0; i < degree_; ++i) {
    FixedMessage<kL> out = prefix;
    if (i + 1 < degree_) out.MultiplyBy(suffix + static_cast<size_t>(i + 1) * kL);
    out.Divide(out.AddTo(0.0));
    prefix.MultiplyBy(in_[i]);
    MessageStore::Store<kL>(outbox[i], out, &change);
  }
  *diff_max = change.Max();
}

bool VariableToFactor::FiniteProducts(const double* whole) const {
  for (int y = 0; y < num_label; ++y) {
    if (!std::isfinite(unary[y]) || !std::isfinite(unary[y] * whole[y])) return false;
  }
  return true;
}

void VariableToFactor::SendCheckedFrom(int first, double* diff_max) {
  const int degree = degree_;
  const int L = num_label;
  const double* const* in = in_;
  for (int i = first; i < degree; ++i) {
    double sum = 0.0;
    for (int y = 0; y < L; ++y) {
      double product = unary[y];
      for (int k = 0; k < degree; ++k) {
        if (k != i) product *= in[k][y];
      }
      msg[y] = product;
      sum += product;
    }
    if (sum < DBL_MIN) {
      ScaledMessage(i, msg);
    } else {
      for (int y = 0; y < L; ++y) msg[y] /= sum;
    }
    MessageStore::Store(outbox[i], msg, L, diff_max);
  }
}

// SendPrefixSuffix with every product scaled: the same multiplications in
// the same order.
void VariableToFactor::SendScaled(double* diff_max) {
  const int degree = degree_;
  const int L = num_label;
  const double* const* in = in_;
  ScaledProduct* suffix = ScaledScratch(static_cast<size_t>(degree + 3) * L);
  ScaledProduct* prefix = suffix + static_cast<size_t>(degree + 1) * L;
  ScaledProduct* v = prefix + L;
  for (int y = 0; y < L; ++y) suffix[static_cast<size_t>(degree) * L + y] = ScaledProduct(1.0);
  for (int k = degree - 1; k >= 0; --k) {
    for (int y = 0; y < L; ++y) {
      const size_t at = static_cast<size_t>(k) * L + y;
      suffix[at] = suffix[at + L];
      suffix[at].Multiply(in[k][y]);
    }
  }
  for (int y = 0; y < L; ++y) prefix[y] = ScaledProduct(unary[y]);
  for (int i = 0; i < degree; ++i) {
    const ScaledProduct* after = suffix + static_cast<size_t>(i + 1) * L;
    for (int y = 0; y < L; ++y) v[y] = i + 1 < degree ? prefix[y].Times(after[y]) : prefix[y];
    ScaledProduct::Normalize(v, L, msg);
    for (int y = 0; y < L; ++y) prefix[y].Multiply(in[i][y]);
    MessageStore::Store(outbox[i], msg, L, diff_max);
  }
}

void VariableToFactor::ScaledProducts(int skip, ScaledProduct* v) const {
  const int degree = degree_;
  const double* const* in = in_;
  for (int y = 0; y < num_label; ++y) {
    v[y] = ScaledProduct(unary[y]);
    for (int k = 0; k < degree; ++k) {
      if (k != skip) v[y].Multiply(in[k][y]);
    }
  }
}

void VariableToFactor::ScaledMessage(int skip, double* out) const {
  ScaledProduct* v = ScaledScratch(num_label);
  ScaledProducts(skip, v);
  ScaledProduct::Normalize(v, num_label, out);
}

void VariableToFactor::Marginal(double* marginal) const {
  const int degree = degree_;
  const double* const* in = in_;
  for (int y = 0; y < num_label; ++y) {
    double product = unary[y];
    for (int k = 0; k < degree; ++k) product *= in[k][y];
    marginal[y] = product;
  }
  double sum = 0.0;
  for (int y = 0; y < num_label; ++y) sum += marginal[y];
  if (sum < DBL_MIN) {
    ScaledMessage(-1, marginal);
    return;
  }
  for (int y = 0; y < num_label; ++y) marginal[y] /= sum;
}

void VariableToFactor::MaxProducts(double* out) const {
  double sum = 0.0;
  for (int y = 0; y < num_label; ++y) {
    out[y] = ProductAt(y);
    sum += out[y];
  }
  if (sum < DBL_MIN) {
    ScaledProduct* v = ScaledScratch(num_label);
    ScaledProducts(-1, v);
    ScaledProduct::Align(v, num_label, out);
  }
}
