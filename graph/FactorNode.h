#ifndef LANTHIX_GRAPH_FACTORNODE_H
#define LANTHIX_GRAPH_FACTORNODE_H

#include "graph/BufferPool.h"
#include "graph/FactorFunction.h"
#include "graph/Node.h"

// A factor of the graph: an edge (two neighbours) or a triangle (three).
// Neighbour positions fix the argument order of func and the index order of
// the marginal tables. A factor with any other number of neighbours (one
// declared but never filled) sends nothing and has no table.
class FactorNode : public Node {
 public:
  // Bit t set: neighbour t has a known label, known_label[t] when there are
  // at most 256 labels. The graph fills both before a conditioned run, so
  // its passes need not visit the receivers. (First, so that they fit in
  // the padding at the end of Node.)
  unsigned char known_mask = 0;
  unsigned char known_label[3] = {0, 0, 0};
  FactorFunction* func = nullptr;       // not owned; shared by all factors of a type
  double** pair_marginal = nullptr;     // L x L, [value of neighbour 0][of neighbour 1]; edges only
  double*** triple_marginal = nullptr;  // L x L x L, in neighbour order; triangles only
  // potential[code]: func's value at the label code (y1*L + y2 or
  // y1*L*L + y2*L + y3), refreshed by the graph before each run; null when
  // func has no such table.
  const double* potential = nullptr;
  // outbox[t]: the buffer in which neighbour t keeps this factor's messages
  // (at its first position of the factor).
  double* outbox[3] = {nullptr, nullptr, nullptr};

  FactorNode() { is_factor = true; }

  void Init(int num_label) override;
  // One step of a graph's pass: BeliefPropagation (or MaxSumPropagation
  // when kMaxProduct) with the known receivers read from known_mask. kL: the label count, or 0 for any.
  template <bool kMaxProduct, int kL>
  void GraphStep(double* diff_max, bool conditioned);
  void BeliefPropagation(double* diff_max, bool conditioned) override;
  void MaxSumPropagation(double* diff_max, bool conditioned) override;
  // Joint marginal from the incoming messages and the potential, normalised.
  void CalculateMarginal();
  // Takes the marginal table of the factor's arity from the pool.
  void AllocateTable(BufferPool* pool);

 private:
  double Value(int y1, int y2) const {
    return potential != nullptr ? potential[y1 * num_label + y2] : func->GetValue(y1, y2);
  }
  double Value(int y1, int y2, int y3) const {
    return potential != nullptr ? potential[(y1 * num_label + y2) * num_label + y3]
                                : func->GetValue(y1, y2, y3);
  }
  template <bool kMaxProduct>
  void Propagate(double* diff_max, bool conditioned);
  // known < 0: ask each receiver whether its label is known.
  template <bool kMaxProduct>
  void Propagate(double* diff_max, bool conditioned, const double* const* in, int known);
  template <bool kMaxProduct, int kL>
  void SendTabled(double* diff_max, bool conditioned, const double* const* in, int known);
  template <bool kMaxProduct, int kL>
  void SendPair(double* diff_max, bool conditioned, const double* inbox);
  // Writes a clamped message to out (num_label doubles).
  bool Clamped(int t, bool conditioned, int known, double* out);
  bool ClampMessage(int t, bool conditioned);
  template <bool kMaxProduct>
  void BuildPairMessage(int t);
  template <bool kMaxProduct>
  void BuildTripleMessage(int t);
  void CalculatePairMarginal();
  void CalculateTripleMarginal();
};

#endif
