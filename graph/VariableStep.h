#ifndef LANTHIX_GRAPH_VARIABLESTEP_H
#define LANTHIX_GRAPH_VARIABLESTEP_H

class ScaledProduct;

// The arithmetic of one variable of a graph, on a view the graph sets up for
// the step: the variable's unary potential, where its incoming messages lie
// in neighbour order (message k is the num_label doubles from in[k]), and
// where each neighbour keeps the variable's message.
class VariableStep {
 public:
  VariableStep(int num_label, int degree, const double* state_factor, const double* const* in, double* msg,
               double* const* outbox)
      : num_label(num_label), degree_(degree), state_factor(state_factor), in_(in), msg(msg), outbox(outbox) {}

  // marginal = state_factor times every incoming message, normalised.
  void CalculateMarginal(double* marginal) const;
  // state_factor[y] times every incoming message's entry y, in neighbour
  // order. On a variable of high degree it can leave the range of a
  // double; MaxProducts cannot.
  double MaxProductValue(int y) const {
    double v = state_factor[y];
    for (int k = 0; k < degree_; ++k) v *= in_[k][y];
    return v;
  }
  // MaxProductValue of every label into out, as it is while the products
  // stay in the normal range; else all of them scaled by one power of two,
  // which keeps their order and ratios.
  void MaxProducts(double* out) const;
  // The step of a graph's pass, for a label count of kL (0: any): one
  // message to every neighbour, each delivered at once. The variable side
  // of max-sum multiplies exactly as sum-product does.
  template <int kL>
  void SendProducts(double* diff_max);

 private:
  template <int kL>
  void SendPrefixSuffix(double* diff_max);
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
  // v[y]: state_factor[y] times every incoming message but the one at
  // position skip (-1: none), in neighbour order.
  void ScaledProducts(int skip, ScaledProduct* v) const;
  // ScaledProducts, normalised into out.
  void ScaledMessage(int skip, double* out) const;

  int num_label;
  int degree_;
  const double* state_factor;
  const double* const* in_;
  double* msg;                 // scratch of num_label doubles
  double* const* outbox;       // degree entries; only SendProducts writes through them
};

#endif
