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
  template <bool kMaxProduct, int kL>
  void SendTabled(double* diff_max, bool conditioned);
  bool ClampMessage(int t, bool conditioned);
  template <bool kMaxProduct>
  void BuildPairMessage(int t);
  template <bool kMaxProduct>
  void BuildTripleMessage(int t);
  void CalculatePairMarginal();
  void CalculateTripleMarginal();
};

#endif
