#include "graph/VariableNode.h"

#include "graph/MatrixUtil.h"

VariableNode::~VariableNode() {
  delete[] state_factor;
  delete[] marginal;
}

void VariableNode::Init(int num_label) {
  BasicInit(num_label);
  delete[] state_factor;
  delete[] marginal;
  state_factor = MatrixUtil::GetDoubleArr(num_label);
  marginal = MatrixUtil::GetDoubleArr(num_label);
}

void VariableNode::BeliefPropagation(double* diff_max, bool /*conditioned*/) {
  SendProductMessages(diff_max);
}

void VariableNode::MaxSumPropagation(double* diff_max, bool /*conditioned*/) {
  SendProductMessages(diff_max);
}

void VariableNode::SendProductMessages(double* diff_max) {
  const int degree = static_cast<int>(neighbors.size());
  for (int i = 0; i < degree; ++i) {
    for (int y = 0; y < num_label; ++y) {
      double product = state_factor[y];
      for (int k = 0; k < degree; ++k) {
        if (k != i) product *= messages[k][y];
      }
      msg[y] = product;
    }
    NormalizeMessage();
    neighbors[i]->GetMessageFrom(id, msg, diff_max);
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
