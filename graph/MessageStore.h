#ifndef LANTHIX_GRAPH_MESSAGESTORE_H
#define LANTHIX_GRAPH_MESSAGESTORE_H

#include <cmath>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Two labels' doubles side by side. Every operation on it is the same IEEE
// operation on each lane as the scalar code performs on each label, so the
// results are the same bytes, two labels per instruction.
typedef double LabelPair __attribute__((vector_size(16)));
typedef long long LabelPairBits __attribute__((vector_size(16)));
// The same, read from and written to any two adjacent doubles.
typedef double UnalignedLabelPair __attribute__((vector_size(16), aligned(8), may_alias));

// The larger of two changes, as a pass combines its steps': a change is
// never a not-a-number, which no comparison lets in.
inline double LargerChange(double a, double b) { return b > a ? b : a; }

// Lane by lane, d where it is larger than c, else c: a not-a-number d
// never gets in. One instruction where the processor has it.
inline LabelPair LargerPair(LabelPair d, LabelPair c) {
#ifdef __SSE2__
  return (LabelPair)_mm_max_pd((__m128d)d, (__m128d)c);
#else
  return d > c ? d : c;
#endif
}

// The largest change of an entry that the deliveries of a step, or of a
// whole pass, made so far, kept in registers: the largest of a set does not
// depend on the order it is taken in.
struct MessageChange {
  explicit MessageChange(double start = 0.0) : pair{start, start}, odd(start) {}
  double Max() const {
    double m = odd;
    if (pair[0] > m) m = pair[0];
    if (pair[1] > m) m = pair[1];
    return m;
  }
  void Raise(LabelPair d) { pair = LargerPair(d, pair); }
  void Raise(double d) { odd = LargerChange(odd, d); }
  LabelPair pair;
  double odd;
};

// Row label of a kL x kL identity: the one-hot message at label, to be read
// in place of building one.
template <int kL>
struct UnitRows {
  constexpr UnitRows() : value() {
    for (int y = 0; y < kL; ++y) value[y * kL + y] = 1.0;
  }
  double value[kL * kL];
};
template <int kL>
inline constexpr UnitRows<kL> kUnitRows{};

// A message of kL labels (kL fixed at compile time, 1 or more) held in
// registers: labels 2p and 2p + 1 in pair[p], the last one of an odd count
// in odd.
template <int kL>
struct FixedMessage {
  static constexpr int kPairs = kL / 2;
  static constexpr bool kOdd = kL % 2 != 0;

  static LabelPair LoadPair(const double* p) { return *reinterpret_cast<const UnalignedLabelPair*>(p); }
  void SetAll(double value) {
    for (int p = 0; p < kPairs; ++p) pair[p] = LabelPair{value, value};
    odd = value;
  }
  // 1 at label, 0 elsewhere, read from a constant table: a wide read of an
  // array just written entry by entry would wait for the writes.
  void OneHot(int label) { LoadFrom(kUnitRows<kL>.value + label * kL); }
  void LoadFrom(const double* from) {
    for (int p = 0; p < kPairs; ++p) pair[p] = LoadPair(from + 2 * p);
    odd = kOdd ? from[kL - 1] : 0.0;
  }
  // Entry y from from[y * stride]. Unlike LoadFrom, each entry is read on
  // its own and the pairs are built in registers.
  void Gather(const double* from, int stride) {
    for (int p = 0; p < kPairs; ++p) pair[p] = LabelPair{from[2 * p * stride], from[(2 * p + 1) * stride]};
    odd = kOdd ? from[(kL - 1) * stride] : 0.0;
  }
  void SaveTo(double* to) const {
    for (int p = 0; p < kPairs; ++p) *reinterpret_cast<UnalignedLabelPair*>(to + 2 * p) = pair[p];
    if (kOdd) to[kL - 1] = odd;
  }
  // Label y's entry times from[y].
  void MultiplyBy(const double* from) {
    for (int p = 0; p < kPairs; ++p) pair[p] *= LoadPair(from + 2 * p);
    if (kOdd) odd *= from[kL - 1];
  }
  void MultiplyBy(const FixedMessage& other) {
    for (int p = 0; p < kPairs; ++p) pair[p] *= other.pair[p];
    if (kOdd) odd *= other.odd;
  }
  void MultiplyBy(double factor) {
    for (int p = 0; p < kPairs; ++p) pair[p] *= factor;
    if (kOdd) odd *= factor;
  }
  // acc + every entry, added one at a time in label order.
  double AddTo(double acc) const {
    for (int p = 0; p < kPairs; ++p) {
      acc += pair[p][0];
      acc += pair[p][1];
    }
    if (kOdd) acc += odd;
    return acc;
  }
  void Divide(double sum) {
    const LabelPair s = {sum, sum};
    for (int p = 0; p < kPairs; ++p) pair[p] /= s;
    if (kOdd) odd /= sum;
  }

  LabelPair pair[kPairs > 0 ? kPairs : 1];
  double odd;
};

// Delivery of one message into the receiver's slot: both sides of a step
// end with it, and the largest change it makes ends a run of passes.
class MessageStore {
 public:
  // Writes msg_vec over slot, raising *diff_max to the largest change of an
  // entry.
  static void Store(double* slot, const double* msg_vec, int num_label, double* diff_max) {
    for (int y = 0; y < num_label; ++y) {
      // A not-a-number difference fails the comparison and never raises diff_max.
      const double d = std::fabs(slot[y] - msg_vec[y]);
      if (d > *diff_max) *diff_max = d;
      slot[y] = msg_vec[y];
    }
  }
  // Store of a message held in registers: the same changes, the largest
  // of them kept in change. The largest of a set does not depend on the
  // order it is taken in, and a not-a-number difference raises no lane.
  template <int kL>
  static void Store(double* slot, const FixedMessage<kL>& msg, MessageChange* change) {
    const LabelPairBits magnitude = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
    for (int p = 0; p < FixedMessage<kL>::kPairs; ++p) {
      const LabelPair old = FixedMessage<kL>::LoadPair(slot + 2 * p);
      change->Raise((LabelPair)((LabelPairBits)(old - msg.pair[p]) & magnitude));
    }
    if (FixedMessage<kL>::kOdd) change->Raise(std::fabs(slot[kL - 1] - msg.odd));
    msg.SaveTo(slot);
  }
};

#endif
