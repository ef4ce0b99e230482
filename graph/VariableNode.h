#ifndef LANTHIX_GRAPH_VARIABLENODE_H
#define LANTHIX_GRAPH_VARIABLENODE_H

#include "graph/Node.h"

class ScaledProduct;

// A variable of the graph: one node of the sample. Its neighbours are its
// factors in the order they were added.
class VariableNode : public Node {
 public:
  int label = 0;
  int label_kind = 0;              // 0: known label, clamped when the graph is conditioned
  double* state_factor = nullptr;  // unary potential per label, in the graph's pool
  double* marginal = nullptr;      // written by CalculateMarginal, in the graph's pool
  // outbox[k]: the buffer in which factor k keeps this variable's messages
  // (the factor's first position of it), so a delivery touches only that.
  NeighborList<double*> outbox;

  VariableNode() = default;

  void Init(int num_label) override;
  void BeliefPropagation(double* diff_max, bool conditioned) override;
  // The variable side of max-sum multiplies exactly as sum-product does.
  void MaxSumPropagation(double* diff_max, bool conditioned) override;
  // marginal = state_factor times every incoming message, normalised.
  void CalculateMarginal();
  // state_factor[y] times every incoming message's entry y, in neighbour
  // order. On a variable of high degree it can leave the range of a
  // double; MaxProducts cannot.
  double MaxProductValue(int y) const {
    double v = state_factor[y];
    for (const double* message : messages) v *= message[y];
    return v;
  }
  // MaxProductValue of every label into out, as it is while the products
  // stay in the normal range; else all of them scaled by one power of two,
  // which keeps their order and ratios.
  void MaxProducts(double* out) const;
  // The step of a graph's pass, for a label count of kL (0: any).
  template <int kL>
  void SendProducts(double* diff_max);

 private:
  void SendProductMessages(double* diff_max);
  template <int kL>
  void SendPrefixSuffix(double* diff_max);
  // Messages first .. degree-1 as SendProducts builds them at low degree,
  // each taken in scaled form when its sum is below the normal range.
  void SendCheckedFrom(int first, double* diff_max);
  // Whether every unary and its product with whole (num_label entries) is
  // finite.
  bool FiniteProducts(const double* whole) const;
  // What SendPrefixSuffix sends, for products out of the normal range.
  void SendScaled(double* diff_max);
  // v[y]: state_factor[y] times every incoming message but the one at
  // position skip (-1: none), in neighbour order.
  void ScaledProducts(int skip, ScaledProduct* v) const;
  // ScaledProducts, normalised into out.
  void ScaledMessage(int skip, double* out) const;
};

#endif
