#ifndef LANTHIX_GRAPH_FACTORTOVARIABLE_H
#define LANTHIX_GRAPH_FACTORTOVARIABLE_H

#include <cfloat>
#include <cstdint>

#include "graph/FactorFunction.h"
#include "graph/MessageStore.h"

// How a factor computes the messages it sends its variables, and its joint
// marginal: the arithmetic of one edge (arity 2) or triangle (arity 3), on
// a view of its messages that the pass sets up for the step (NodeSteps).
// Neighbour positions fix the argument order of func and the index order
// of the marginal table. A factor of any other arity (one declared but
// never filled) sends nothing.
class FactorToVariable {
 public:
  int num_label = 0;
  int arity = 0;
  const double* in[3] = {nullptr, nullptr, nullptr};  // the message from neighbour t
  double* outbox[3] = {nullptr, nullptr, nullptr};    // where neighbour t keeps this factor's message
  FactorFunction* func = nullptr;  // not owned
  // potential[code]: func's value at the label code (y1*L + y2 or
  // y1*L*L + y2*L + y3); null when func has no such table.
  const double* potential = nullptr;
  // Bit t set: neighbour t has a known label, known_label[t]; a clamped
  // run sends it the one-hot message at that label.
  int known_mask = 0;
  int known_label[3] = {0, 0, 0};
  double* msg = nullptr;  // scratch of num_label doubles

  // One step of a graph's pass: sum-product, or max-product when
  // kMaxProduct.
  // kL: the label count, or 0 for any.
  template <bool kMaxProduct, int kL>
  void SendAll(double* diff_max, bool clamped);
  // The step of an edge with a table and kL labels (2 or 3), straight on
  // its block of messages (see MessageLayout): SendAll's sums in SendAll's
  // order, without a view, the changes raised in change. columns: the
  // table's entries as EdgeColumns lays them out. first1: the first
  // position of the variable at position 1. func: the potential the table
  // holds, for a message the table cannot give (see Rescue).
  // known_label(t): the known label of the variable at position t, asked
  // only for a clamped run and a position of known_mask.
  template <bool kMaxProduct, int kL, typename KnownLabel>
  static void SendEdge(const double* columns, FactorFunction* func, double* block, int first1, int known_mask,
                       const KnownLabel& known_label, bool clamped, MessageChange* change);
  // The L x L table of a pair potential (potential[y1 * L + y2]) in the
  // order SendEdge reads it: for the message to position t, at the other
  // position's value, the entries of every label y of the receiver;
  // 2 * L * L doubles into out.
  static void EdgeColumns(const double* potential, int L, double* out);
  // Joint marginal from the incoming messages and the potential,
  // normalised, into out (num_label^arity entries, the first value slowest).
  void JointMarginal(double* out) const;

  // out: the unnormalised message to neighbour t (of arity, from the
  // messages in) whose sum is not a normal finite number, as a potential
  // that overflows to inf or products that underflow to 0 leave it. Builds
  // it again in the log domain, from func's log values, each candidate
  // shifted by the largest before its exp, and normalises it: the same
  // message as exact arithmetic gives, to rounding. When even that cannot
  // be done (a candidate that is not a number, or none finite), out is
  // divided by its plain sum as before.
  template <bool kMaxProduct>
  static void Rescue(FactorFunction* func, int arity, int L, const double* const* in, int t, double* out);

 private:
  double Value(int y1, int y2) const {
    return potential != nullptr ? potential[y1 * num_label + y2] : func->GetValue(y1, y2);
  }
  double Value(int y1, int y2, int y3) const {
    return potential != nullptr ? potential[(y1 * num_label + y2) * num_label + y3]
                                : func->GetValue(y1, y2, y3);
  }
  template <bool kMaxProduct, int kL>
  void SendTabled(double* diff_max, bool clamped);
  template <bool kMaxProduct>
  void SendComputed(double* diff_max, bool clamped);
  // Writes the one-hot message of a known receiver t to out, when the run
  // is clamped; false otherwise.
  bool OneHotTo(int t, bool clamped, double* out) const;
  template <bool kMaxProduct>
  void BuildPairMessage(int t);
  template <bool kMaxProduct>
  void BuildTripleMessage(int t);
  // False, msg left as it is, when its sum is not sound.
  bool NormalizeMessage();
  template <int kL>
  void TabledMarginal(double* out) const;
  // JointMarginal in the log domain, for a table whose plain sum is not
  // sound; Rescue's rule where that cannot be done either.
  void RescueMarginal(double* out) const;
};

// Stands for minus infinity: every candidate product is 0 or more.
constexpr double kMaxProductStart = -1e200;

template <bool kMaxProduct>
inline double CombineMessage(double acc, double v) {
  if (kMaxProduct) return v > acc ? v : acc;
  return acc + v;
}

// Whether a sum can divide the entries it adds up: a normal, finite
// number. Potentials of moderate values always give one; a potential
// that overflowed to inf, or products that fell below the normal range,
// do not, and their message is then built again (FactorToVariable::Rescue).
inline bool SoundSum(double sum) { return sum >= DBL_MIN && sum <= DBL_MAX; }

// The messages a table sends: the same sums and products as the messages
// computed value by value, in the same order, with the labels innermost so
// that their sums proceed side by side. L is kL when kL is not 0. False,
// out left unnormalised, when the sum is not sound.
template <int kL>
inline bool NormalizeMessage(double* out, int L) {
  if (kL > 0) L = kL;
  double sum = 0.0;
  for (int y = 0; y < L; ++y) sum += out[y];
  if (__builtin_expect(!SoundSum(sum), 0)) return false;
  for (int y = 0; y < L; ++y) out[y] /= sum;
  return true;
}

// A pair factor's message to neighbour t, from the other one's message.
// The table is indexed (neighbour 0's value, neighbour 1's) and need not
// be symmetric. False as NormalizeMessage.
template <bool kMaxProduct, int kL>
inline bool PairMessage(const double* table, const double* incoming, int t, int L, double* out) {
  if (kL > 0) L = kL;
  const int sy = t == 0 ? L : 1;
  const int so = t == 0 ? 1 : L;
  for (int y = 0; y < L; ++y) out[y] = kMaxProduct ? kMaxProductStart : 0.0;
  for (int other = 0; other < L; ++other) {
    const double m = incoming[other];
    for (int y = 0; y < L; ++y) out[y] = CombineMessage<kMaxProduct>(out[y], table[y * sy + other * so] * m);
  }
  return NormalizeMessage<kL>(out, L);
}

// PairMessage with the labels in registers: column[other] holds the table's
// entries for every label y of the receiver at the sender's value other.
// False as NormalizeMessage.
template <bool kMaxProduct, int kL>
inline bool FixedPairMessage(const FixedMessage<kL>* column, const double* incoming, FixedMessage<kL>* out) {
  const double start = kMaxProduct ? kMaxProductStart : 0.0;
  out->SetAll(start);
  for (int other = 0; other < kL; ++other) {
    const double m = incoming[other];
    for (int p = 0; p < FixedMessage<kL>::kPairs; ++p) {
      const LabelPair v = column[other].pair[p] * m;
      LabelPair& acc = out->pair[p];
      acc = kMaxProduct ? (v > acc ? v : acc) : acc + v;
    }
    if (FixedMessage<kL>::kOdd) out->odd = CombineMessage<kMaxProduct>(out->odd, column[other].odd * m);
  }
  const double sum = out->AddTo(0.0);
  if (__builtin_expect(!SoundSum(sum), 0)) return false;
  out->Divide(sum);
  return true;
}

template <bool kMaxProduct, int kL, typename KnownLabel>
inline void FactorToVariable::SendEdge(const double* columns, FactorFunction* func, double* block, int first1,
                                       int known_mask, const KnownLabel& known_label, bool clamped,
                                       MessageChange* change) {
  static_assert(kL > 0, "the label count is fixed");
  const double* in[2] = {block, block + 2 * kL};
  double* outbox[2] = {block + kL, block + (2 * first1 + 1) * kL};
  for (int t = 0; t < 2; ++t) {
    FixedMessage<kL> out;
    if (clamped && ((known_mask >> t) & 1) != 0) {
      out.OneHot(known_label(t));
    } else {
      // column[other]: the entries that build the message to position t, at
      // the other position's value other.
      FixedMessage<kL> column[kL];
      for (int other = 0; other < kL; ++other) column[other].LoadFrom(columns + (t * kL + other) * kL);
      if (!FixedPairMessage<kMaxProduct, kL>(column, in[1 - t], &out)) {
        double scratch[kL];
        out.SaveTo(scratch);
        Rescue<kMaxProduct>(func, 2, kL, in, t, scratch);
        out.LoadFrom(scratch);
      }
    }
    MessageStore::Store<kL>(outbox[t], out, change);
  }
}

#endif
