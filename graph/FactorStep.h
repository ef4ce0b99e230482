#ifndef LANTHIX_GRAPH_FACTORSTEP_H
#define LANTHIX_GRAPH_FACTORSTEP_H

#include "graph/FactorFunction.h"

// The arithmetic of one factor of a graph, an edge (arity 2) or a triangle
// (arity 3), on a view the graph sets up for the step. Neighbour positions
// fix the argument order of func and the index order of the marginal table.
// A factor of any other arity (one declared but never filled) sends nothing.
class FactorStep {
 public:
  int num_label = 0;
  int arity = 0;
  const double* in[3] = {nullptr, nullptr, nullptr};  // the message from neighbour t
  double* outbox[3] = {nullptr, nullptr, nullptr};    // where neighbour t keeps this factor's message
  FactorFunction* func = nullptr;  // not owned
  // potential[code]: func's value at the label code (y1*L + y2 or
  // y1*L*L + y2*L + y3); null when func has no such table.
  const double* potential = nullptr;
  // Bit t set: neighbour t has a known label, known_label[t]; a conditioned
  // run sends it the one-hot message at that label.
  int known_mask = 0;
  int known_label[3] = {0, 0, 0};
  double* msg = nullptr;  // scratch of num_label doubles

  // One step of a graph's pass: sum-product, or max-sum when kMaxProduct.
  // kL: the label count, or 0 for any.
  template <bool kMaxProduct, int kL>
  void Send(double* diff_max, bool conditioned);
  // Joint marginal from the incoming messages and the potential,
  // normalised, into out (num_label^arity entries, the first value slowest).
  void CalculateMarginal(double* out) const;

 private:
  double Value(int y1, int y2) const {
    return potential != nullptr ? potential[y1 * num_label + y2] : func->GetValue(y1, y2);
  }
  double Value(int y1, int y2, int y3) const {
    return potential != nullptr ? potential[(y1 * num_label + y2) * num_label + y3]
                                : func->GetValue(y1, y2, y3);
  }
  template <bool kMaxProduct, int kL>
  void SendTabled(double* diff_max, bool conditioned);
  template <bool kMaxProduct, int kL>
  void SendPair(double* diff_max, bool conditioned);
  template <bool kMaxProduct>
  void SendComputed(double* diff_max, bool conditioned);
  // Writes the one-hot message of a known receiver t to out, when the run
  // is conditioned; false otherwise.
  bool Clamped(int t, bool conditioned, double* out) const;
  template <bool kMaxProduct>
  void BuildPairMessage(int t);
  template <bool kMaxProduct>
  void BuildTripleMessage(int t);
  void NormalizeMessage();
};

#endif
