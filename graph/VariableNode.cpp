#include "graph/VariableNode.h"

#include <vector>


namespace {

// Up to this degree a message is the product over the other neighbours in
// increasing order, exactly as written; above it, prefix and suffix products
// make a node's messages cost O(degree x labels) instead of O(degree^2 x
// labels), at the price of a different rounding.
const int kExactDegree = 8;

}  // namespace

void VariableNode::Init(int num_label) { BasicInit(num_label); }

void VariableNode::BeliefPropagation(double* diff_max, bool /*conditioned*/) {
  SendProductMessages(diff_max);
}

void VariableNode::MaxSumPropagation(double* diff_max, bool /*conditioned*/) {
  SendProductMessages(diff_max);
}

void VariableNode::SendProductMessages(double* diff_max) {
  const int degree = static_cast<int>(neighbors.size());
  const int L = num_label;
  if (degree <= kExactDegree) {
    for (int i = 0; i < degree; ++i) {
      for (int y = 0; y < L; ++y) {
        double product = state_factor[y];
        for (int k = 0; k < degree; ++k) {
          if (k != i) product *= messages[k][y];
        }
        msg[y] = product;
      }
      NormalizeMessage();
      Store(outbox[i], msg, L, diff_max);
    }
    return;
  }
  // suffix[k*L + y]: the product of messages k .. degree-1 at y, from the
  // right. Incoming messages do not change while the node sends, so the
  // products hold for all its messages of this step.
  static thread_local std::vector<double> suffix;
  suffix.resize(static_cast<size_t>(degree + 1) * L);
  for (int y = 0; y < L; ++y) suffix[static_cast<size_t>(degree) * L + y] = 1.0;
  for (int k = degree - 1; k >= 0; --k) {
    for (int y = 0; y < L; ++y) {
      suffix[static_cast<size_t>(k) * L + y] = messages[k][y] * suffix[static_cast<size_t>(k + 1) * L + y];
    }
  }
  static thread_local std::vector<double> prefix;
  prefix.assign(state_factor, state_factor + L);
  for (int i = 0; i < degree; ++i) {
    const double* after = &suffix[static_cast<size_t>(i + 1) * L];
    // The last message is the prefix alone, the exact product.
    for (int y = 0; y < L; ++y) msg[y] = i + 1 < degree ? prefix[y] * after[y] : prefix[y];
    NormalizeMessage();
    for (int y = 0; y < L; ++y) prefix[y] *= messages[i][y];
    Store(outbox[i], msg, L, diff_max);
  }
}

void VariableNode::CalculateMarginal() {
  const int degree = static_cast<int>(neighbors.size());
  for (int y = 0; y < num_label; ++y) {
    double product = state_factor[y];
    for (int k = 0; k < degree; ++k) product *= messages[k][y];
    marginal[y] = product;
  }
  double sum = 0.0;
  for (int y = 0; y < num_label; ++y) sum += marginal[y];
  for (int y = 0; y < num_label; ++y) marginal[y] /= sum;
}
