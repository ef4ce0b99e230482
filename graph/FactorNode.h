#ifndef LANTHIX_GRAPH_FACTORNODE_H
#define LANTHIX_GRAPH_FACTORNODE_H

#include "graph/FactorFunction.h"
#include "graph/Node.h"

// A factor of the graph: an edge (two neighbours) or a triangle (three).
// Neighbour positions fix the argument order of func and the index order of
// the marginal tables. A factor with any other number of neighbours (one
// declared but never filled) sends nothing and keeps its tables untouched.
class FactorNode : public Node {
 public:
  FactorFunction* func = nullptr;       // not owned; shared by all factors of a type
  double** pair_marginal = nullptr;     // owned L x L, [value of neighbour 0][of neighbour 1]
  double*** triple_marginal = nullptr;  // owned L x L x L, in neighbour order

  FactorNode() = default;
  ~FactorNode() override;

  void Init(int num_label) override;
  void BeliefPropagation(double* diff_max, bool conditioned) override;
  void MaxSumPropagation(double* diff_max, bool conditioned) override;
  // Joint marginal from the incoming messages and the potential, normalised.
  void CalculateMarginal();

 private:
  void Propagate(double* diff_max, bool conditioned, bool max_product);
  bool ClampMessage(int t, bool conditioned);
  void BuildPairMessage(int t, bool max_product);
  void BuildTripleMessage(int t, bool max_product);
  void CalculatePairMarginal();
  void CalculateTripleMarginal();
  void ReleaseTables();
};

#endif
