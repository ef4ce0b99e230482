#ifndef LANTHIX_GRAPH_VARIABLETOFACTOR_H
#define LANTHIX_GRAPH_VARIABLETOFACTOR_H

#include <cfloat>

#include "graph/MessageStore.h"

class ScaledProduct;

// How a variable computes the messages it sends its factors, and from the
// same products its marginal and max-products: the arithmetic of one
// variable, on a view the pass sets up for the step (NodeSteps): the
// variable's unary potential, where its incoming messages lie in neighbour
// order (message k is the num_label doubles from in[k]), and where each
// neighbour keeps the variable's message.
class VariableToFactor {
 public:
  VariableToFactor(int num_label, int degree, const double* unary, const double* const* in, double* msg,
                   double* const* outbox)
      : num_label(num_label), degree_(degree), unary(unary), in_(in), msg(msg), outbox(outbox) {}

  // marginal = unary times every incoming message, normalised.
  void Marginal(double* marginal) const;
  // unary[y] times every incoming message's entry y, in neighbour order.
  // On a variable of high degree it can leave the range of a double;
  // MaxProducts cannot.
  double ProductAt(int y) const {
    double v = unary[y];
    for (int k = 0; k < degree_; ++k) v *= in_[k][y];
    return v;
  }
  // ProductAt of every label into out, as it is while the products stay in
  // the normal range; else all of them scaled by one power of two, which
  // keeps their order and ratios.
  void MaxProducts(double* out) const;
  // The step of a graph's pass, for a label count of kL (0: any): one
  // message to every neighbour, each delivered at once. The variable side
  // of max-product multiplies exactly as sum-product does.
  template <int kL>
  void SendProducts(double* diff_max);
  // Up to this degree a message is the product over the other neighbours
  // in increasing order, exactly as written; above it SendProducts takes
  // prefix and suffix products, which cost O(degree x labels) instead of
  // O(degree^2 x labels) at the price of a different rounding.
  static constexpr int kExactDegree = 8;
  // SendProducts of a variable of kD (at most kExactDegree) neighbours and
  // kL labels, inline, with its incoming messages at in and its outboxes
  // at box: every incoming message is read once into registers and the
  // products are built from them in SendProducts' order. Returns the
  // largest change of an entry it delivered.
  template <int kL, int kD>
  static double SendExact(const double* unary, const double* const* in, double* const* box, double* msg);

 private:
  template <int kL>
  void SendPrefixSuffix(double* diff_max);
  template <int kL>
  void SuffixProducts(double* suffix) const;
  template <int kL>
  void SendFromSuffixes(const double* suffix, double* diff_max);
  // SendProducts at low degree for a fixed label count kL.
  template <int kL>
  void SendFixed(double* diff_max);
  // Messages first .. degree-1 as SendProducts builds them at low degree,
  // each taken in scaled form when its sum is below the normal range.
  void SendCheckedFrom(int first, double* diff_max);
  // Whether every unary and its product with whole (num_label entries) is
  // finite.
  bool FiniteProducts(const double* whole) const;
  // What SendPrefixSuffix sends, for products out of the normal range.
  void SendScaled(double* diff_max);
  // v[y]: unary[y] times every incoming message but the one at
  // position skip (-1: none), in neighbour order.
  void ScaledProducts(int skip, ScaledProduct* v) const;
  // ScaledProducts, normalised into out.
  void ScaledMessage(int skip, double* out) const;

  int num_label;
  int degree_;
  const double* unary;
  const double* const* in_;
  double* msg;                 // scratch of num_label doubles
  double* const* outbox;       // degree entries; only SendProducts writes through them
};

template <int kL, int kD>
inline double VariableToFactor::SendExact(const double* unary, const double* const* in, double* const* box,
                                          double* msg) {
  static_assert(kL > 0 && kD > 0 && kD <= kExactDegree, "a fixed label count and a low degree");
  FixedMessage<kL> incoming[kD];
  for (int k = 0; k < kD; ++k) incoming[k].LoadFrom(in[k]);
  // running: unary times messages 0 .. i-1, where every product over the
  // others starts; the rest follows in neighbour order.
  FixedMessage<kL> running;
  running.LoadFrom(unary);
  MessageChange change(0.0);
  for (int i = 0; i < kD; ++i) {
    FixedMessage<kL> v = running;
    for (int k = i + 1; k < kD; ++k) v.MultiplyBy(incoming[k]);
    running.MultiplyBy(incoming[i]);
    const double sum = v.AddTo(0.0);
    // As in SendFixed: a sum below the normal range sends this message and
    // the rest out of line. Not-a-number sums stay as they are.
    if (__builtin_expect(sum < DBL_MIN, 0)) {
      double diff_max = change.Max();
      VariableToFactor(kL, kD, unary, in, msg, box).SendCheckedFrom(i, &diff_max);
      return diff_max;
    }
    v.Divide(sum);
    MessageStore::Store<kL>(box[i], v, &change);
  }
  return change.Max();
}

#endif
