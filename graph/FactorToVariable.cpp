#include "graph/FactorToVariable.h"

#include <cassert>
#include <cmath>
#include <vector>

namespace {

// A triangle's message to neighbour t, from the other two's messages in[n]
// and in[q] (n after t and q before it, cyclically). The table's code has
// the values in neighbour order, so each value has its own stride.
// False as NormalizeMessage.
template <bool kMaxProduct, int kL>
inline bool TripleMessage(const double* table, const double* const* in, int t, int L, double* out) {
  if (kL > 0) L = kL;
  const int n = (t + 1) % 3;
  const int q = (t + 2) % 3;
  const int stride[3] = {L * L, L, 1};
  const int sy = stride[t];
  const int sa = stride[n];
  const int sb = stride[q];
  const double* from_n = in[n];
  const double* from_q = in[q];
  for (int y = 0; y < L; ++y) out[y] = kMaxProduct ? kMaxProductStart : 0.0;
  for (int a = 0; a < L; ++a) {
    const double fa = from_n[a];
    for (int b = 0; b < L; ++b) {
      const double* cell = table + a * sa + b * sb;
      const double fb = from_q[b];
      for (int y = 0; y < L; ++y) out[y] = CombineMessage<kMaxProduct>(out[y], cell[y * sy] * fa * fb);
    }
  }
  return NormalizeMessage<kL>(out, L);
}

// The log of every entry of the incoming messages of a factor, position t's
// at logs[t * L], in scratch of the calling thread.
const double* LogMessages(int arity, int L, const double* const* in) {
  static thread_local std::vector<double> logs;
  logs.resize(static_cast<size_t>(arity) * L);
  for (int t = 0; t < arity; ++t) {
    for (int y = 0; y < L; ++y) logs[static_cast<size_t>(t) * L + y] = std::log(in[t][y]);
  }
  return logs.data();
}

// The log of func at values, in neighbour order.
double LogPotential(FactorFunction* func, int arity, const int* values) {
  return arity == 2 ? func->GetLogValue(values[0], values[1]) : func->GetLogValue(values[0], values[1], values[2]);
}

// Divides out (n entries) by their plain sum, as a sound sum would.
void DividePlainly(double* out, int n) {
  double sum = 0.0;
  for (int k = 0; k < n; ++k) sum += out[k];
  for (int k = 0; k < n; ++k) out[k] /= sum;
}

// The largest of candidate(0) .. candidate(count - 1) into *top; false when
// one is not a number or the largest is not finite, which leaves nothing to
// divide out.
template <class Candidate>
bool LargestFinite(const Candidate& candidate, int count, double* top) {
  *top = -INFINITY;
  for (int k = 0; k < count; ++k) {
    const double c = candidate(k);
    if (std::isnan(c)) return false;
    if (c > *top) *top = c;
  }
  return std::isfinite(*top);
}

}  // namespace

// A known receiver gets the one-hot message at its label, whatever the
// potential says; it is already normalised. Inline: passes ask it of every
// known receiver.
inline bool FactorToVariable::OneHotTo(int t, bool clamped, double* out) const {
  if (!clamped || ((known_mask >> t) & 1) == 0) return false;
  const int label = known_label[t];
  assert(label >= 0 && label < num_label);
  for (int y = 0; y < num_label; ++y) out[y] = 0.0;
  out[label] = 1.0;
  return true;
}

template <bool kMaxProduct, int kL>
void FactorToVariable::SendAll(double* diff_max, bool clamped) {
  if (arity != 2 && arity != 3) return;
  if (potential == nullptr) {
    SendComputed<kMaxProduct>(diff_max, clamped);
  } else {
    SendTabled<kMaxProduct, kL>(diff_max, clamped);
  }
}

template void FactorToVariable::SendAll<false, 0>(double* diff_max, bool clamped);
template void FactorToVariable::SendAll<false, 2>(double* diff_max, bool clamped);
template void FactorToVariable::SendAll<false, 3>(double* diff_max, bool clamped);
template void FactorToVariable::SendAll<true, 0>(double* diff_max, bool clamped);
template void FactorToVariable::SendAll<true, 2>(double* diff_max, bool clamped);
template void FactorToVariable::SendAll<true, 3>(double* diff_max, bool clamped);

// The messages of an edge or a triangle read straight from the potential
// table, with the label count fixed at compile time when kL is not 0.
template <bool kMaxProduct, int kL>
void FactorToVariable::SendTabled(double* diff_max, bool clamped) {
  const int L = kL > 0 ? kL : num_label;
  // With a fixed label count the message is built on the stack.
  double stack[kL > 0 ? kL : 1];
  double* out = kL > 0 ? stack : msg;
  double local_max = *diff_max;
  for (int t = 0; t < arity; ++t) {
    // Most receivers are not clamped, and telling so takes no call.
    const bool may_clamp = clamped && ((known_mask >> t) & 1) != 0;
    if (!may_clamp || !OneHotTo(t, clamped, out)) {
      const bool sound = arity == 2 ? PairMessage<kMaxProduct, kL>(potential, in[1 - t], t, L, out)
                                    : TripleMessage<kMaxProduct, kL>(potential, in, t, L, out);
      if (__builtin_expect(!sound, 0)) Rescue<kMaxProduct>(func, arity, L, in, t, out);
    }
    MessageStore::Store(outbox[t], out, L, &local_max);
  }
  *diff_max = local_max;
}

// Without a table every value comes from func, one call each.
template <bool kMaxProduct>
void FactorToVariable::SendComputed(double* diff_max, bool clamped) {
  for (int t = 0; t < arity; ++t) {
    if (!OneHotTo(t, clamped, msg)) {
      if (arity == 2) {
        BuildPairMessage<kMaxProduct>(t);
      } else {
        BuildTripleMessage<kMaxProduct>(t);
      }
    }
    MessageStore::Store(outbox[t], msg, num_label, diff_max);
  }
}

bool FactorToVariable::NormalizeMessage() {
  double sum = 0.0;
  for (int y = 0; y < num_label; ++y) sum += msg[y];
  if (!SoundSum(sum)) return false;
  for (int y = 0; y < num_label; ++y) msg[y] /= sum;
  return true;
}

template <bool kMaxProduct>
void FactorToVariable::Rescue(FactorFunction* func, int arity, int L, const double* const* in, int t, double* out) {
  if (func == nullptr || (arity != 2 && arity != 3)) {
    DividePlainly(out, L);
    return;
  }
  const double* logs = LogMessages(arity, L, in);
  // The positions after t (and before it, for a triangle), cyclically, as
  // the plain message takes them; a pair's other position is its next.
  const int n = (t + 1) % arity;
  const int q = (t + 2) % arity;
  const int others = arity == 2 ? L : L * L;
  // Candidate (y, k): the log potential at y and the others' values of k,
  // plus the logs of their incoming entries. First the largest, then each
  // exp shifted by it.
  auto candidate = [&](int y, int k) {
    int values[3];
    values[t] = y;
    values[n] = arity == 2 ? k : k / L;
    if (arity == 3) values[q] = k % L;
    double c = LogPotential(func, arity, values) + logs[static_cast<size_t>(n) * L + values[n]];
    if (arity == 3) c += logs[static_cast<size_t>(q) * L + values[q]];
    return c;
  };
  double top = 0.0;
  if (!LargestFinite([&](int cell) { return candidate(cell / others, cell % others); }, L * others, &top)) {
    DividePlainly(out, L);
    return;
  }
  for (int y = 0; y < L; ++y) {
    double acc = 0.0;
    for (int k = 0; k < others; ++k) acc = CombineMessage<kMaxProduct>(acc, std::exp(candidate(y, k) - top));
    out[y] = acc;
  }
  // The largest candidate adds exp(0) = 1, so the sum lies in [1, L^arity].
  DividePlainly(out, L);
}

template void FactorToVariable::Rescue<false>(FactorFunction* func, int arity, int L, const double* const* in, int t,
                                        double* out);
template void FactorToVariable::Rescue<true>(FactorFunction* func, int arity, int L, const double* const* in, int t,
                                       double* out);

void FactorToVariable::EdgeColumns(const double* potential, int L, double* out) {
  for (int other = 0; other < L; ++other) {
    for (int y = 0; y < L; ++y) {
      out[other * L + y] = potential[y * L + other];
      out[(L + other) * L + y] = potential[other * L + y];
    }
  }
}

// The potential takes neighbour 0's value first.
template <bool kMaxProduct>
void FactorToVariable::BuildPairMessage(int t) {
  const double* incoming = in[1 - t];
  for (int y = 0; y < num_label; ++y) {
    double acc = kMaxProduct ? kMaxProductStart : 0.0;
    for (int other = 0; other < num_label; ++other) {
      acc = CombineMessage<kMaxProduct>(acc, (t == 0 ? Value(y, other) : Value(other, y)) * incoming[other]);
    }
    msg[y] = acc;
  }
  if (!NormalizeMessage()) Rescue<kMaxProduct>(func, arity, num_label, in, t, msg);
}

// n is the position after t and q the one before it, cyclically; the
// potential always takes the three values in neighbour order.
template <bool kMaxProduct>
void FactorToVariable::BuildTripleMessage(int t) {
  const int n = (t + 1) % 3;
  const int q = (t + 2) % 3;
  const double* from_n = in[n];
  const double* from_q = in[q];
  int values[3];
  for (int y = 0; y < num_label; ++y) {
    values[t] = y;
    double acc = kMaxProduct ? kMaxProductStart : 0.0;
    for (int a = 0; a < num_label; ++a) {
      values[n] = a;
      for (int b = 0; b < num_label; ++b) {
        values[q] = b;
        const double v = Value(values[0], values[1], values[2]) * from_n[a] * from_q[b];
        acc = CombineMessage<kMaxProduct>(acc, v);
      }
    }
    msg[y] = acc;
  }
  if (!NormalizeMessage()) Rescue<kMaxProduct>(func, arity, num_label, in, t, msg);
}

void FactorToVariable::JointMarginal(double* out) const {
  if (potential != nullptr && num_label == 2) {
    TabledMarginal<2>(out);
    return;
  }
  if (potential != nullptr && num_label == 3) {
    TabledMarginal<3>(out);
    return;
  }
  const int L = num_label;
  double sum = 0.0;
  if (arity == 2) {
    for (int a = 0; a < L; ++a) {
      for (int b = 0; b < L; ++b) {
        double& cell = out[a * L + b];
        cell = in[0][a] * in[1][b] * Value(a, b);
        sum += cell;
      }
    }
    if (!SoundSum(sum)) {
      RescueMarginal(out);
      return;
    }
    for (int code = 0; code < L * L; ++code) out[code] /= sum;
    return;
  }
  if (arity != 3) return;
  for (int a = 0; a < L; ++a) {
    for (int b = 0; b < L; ++b) {
      for (int c = 0; c < L; ++c) {
        double& cell = out[(a * L + b) * L + c];
        cell = in[0][a] * in[1][b] * in[2][c] * Value(a, b, c);
        sum += cell;
      }
    }
  }
  if (!SoundSum(sum)) {
    RescueMarginal(out);
    return;
  }
  for (int code = 0; code < L * L * L; ++code) out[code] /= sum;
}

void FactorToVariable::RescueMarginal(double* out) const {
  const int L = num_label;
  const int cells = arity == 2 ? L * L : L * L * L;
  if (func == nullptr) {
    DividePlainly(out, cells);
    return;
  }
  const double* logs = LogMessages(arity, L, in);
  // Cell code: the values in neighbour order, the first slowest.
  auto candidate = [&](int code) {
    int values[3];
    for (int t = arity - 1, rest = code; t >= 0; --t, rest /= L) values[t] = rest % L;
    double c = LogPotential(func, arity, values);
    for (int t = 0; t < arity; ++t) c += logs[static_cast<size_t>(t) * L + values[t]];
    return c;
  };
  double top = 0.0;
  if (!LargestFinite(candidate, cells, &top)) {
    DividePlainly(out, cells);
    return;
  }
  for (int code = 0; code < cells; ++code) out[code] = std::exp(candidate(code) - top);
  DividePlainly(out, cells);
}

// JointMarginal from the table with kL labels: row r holds the cells
// of the last position's values, behind the values r of the others (r
// itself for an edge), each cell the same product in the same order, the
// sum taken cell by cell in code order.
template <int kL>
void FactorToVariable::TabledMarginal(double* out) const {
  if (arity != 2 && arity != 3) return;
  const int rows = arity == 2 ? kL : kL * kL;
  const double* last = in[arity - 1];
  double sum = 0.0;
  for (int r = 0; r < rows; ++r) {
    const double lead = arity == 2 ? in[0][r] : in[0][r / kL] * in[1][r % kL];
    FixedMessage<kL> row;
    row.Gather(last, 1);
    row.MultiplyBy(lead);
    row.MultiplyBy(potential + r * kL);
    sum = row.AddTo(sum);
    row.SaveTo(out + r * kL);
  }
  if (!SoundSum(sum)) {
    RescueMarginal(out);
    return;
  }
  for (int r = 0; r < rows; ++r) {
    FixedMessage<kL> row;
    row.LoadFrom(out + r * kL);
    row.Divide(sum);
    row.SaveTo(out + r * kL);
  }
}
