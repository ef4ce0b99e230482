#ifndef LANTHIX_GRAPH_VARIABLENODE_H
#define LANTHIX_GRAPH_VARIABLENODE_H

#include "graph/Node.h"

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
  // state_factor[y] times every incoming message's entry y, in neighbour order.
  double MaxProductValue(int y) const {
    double v = state_factor[y];
    for (const double* message : messages) v *= message[y];
    return v;
  }
  // The step of a graph's pass, for a label count of kL (0: any).
  template <int kL>
  void SendProducts(double* diff_max);

 private:
  void SendProductMessages(double* diff_max);
  template <int kL>
  void SendPrefixSuffix(double* diff_max);
};

#endif
