#include "graph/FactorNode.h"

#include <cassert>

#include "graph/MatrixUtil.h"
#include "graph/VariableNode.h"

namespace {

// Stands for minus infinity: every candidate product is 0 or more.
const double kMaxSumStart = -1e200;

double Combine(double acc, double v, bool max_product) {
  if (max_product) return v > acc ? v : acc;
  return acc + v;
}

}  // namespace

FactorNode::~FactorNode() { ReleaseTables(); }

void FactorNode::ReleaseTables() {
  if (pair_marginal != nullptr) {
    for (int a = 0; a < num_label; ++a) delete[] pair_marginal[a];
    delete[] pair_marginal;
    pair_marginal = nullptr;
  }
  if (triple_marginal != nullptr) {
    for (int a = 0; a < num_label; ++a) {
      for (int b = 0; b < num_label; ++b) delete[] triple_marginal[a][b];
      delete[] triple_marginal[a];
    }
    delete[] triple_marginal;
    triple_marginal = nullptr;
  }
}

void FactorNode::Init(int num_label) {
  ReleaseTables();  // sized by the old num_label, so before BasicInit changes it
  BasicInit(num_label);
  pair_marginal = new double*[num_label];
  for (int a = 0; a < num_label; ++a) pair_marginal[a] = MatrixUtil::GetDoubleArr(num_label);
  triple_marginal = new double**[num_label];
  for (int a = 0; a < num_label; ++a) {
    triple_marginal[a] = new double*[num_label];
    for (int b = 0; b < num_label; ++b) {
      triple_marginal[a][b] = MatrixUtil::GetDoubleArr(num_label);
    }
  }
}

void FactorNode::BeliefPropagation(double* diff_max, bool conditioned) {
  Propagate(diff_max, conditioned, false);
}

void FactorNode::MaxSumPropagation(double* diff_max, bool conditioned) {
  Propagate(diff_max, conditioned, true);
}

void FactorNode::Propagate(double* diff_max, bool conditioned, bool max_product) {
  const int degree = static_cast<int>(neighbors.size());
  if (degree != 2 && degree != 3) return;
  for (int t = 0; t < degree; ++t) {
    if (!ClampMessage(t, conditioned)) {
      if (degree == 2) {
        BuildPairMessage(t, max_product);
      } else {
        BuildTripleMessage(t, max_product);
      }
    }
    neighbors[t]->GetMessageFrom(id, msg, diff_max);
  }
}

// A known receiver gets the one-hot message at its label, whatever the
// potential says; it is already normalised.
bool FactorNode::ClampMessage(int t, bool conditioned) {
  if (!conditioned) return false;
  const VariableNode* receiver = static_cast<const VariableNode*>(neighbors[t]);
  if (receiver->label_kind != 0) return false;
  assert(receiver->label >= 0 && receiver->label < num_label);
  MatrixUtil::DoubleArrFill(msg, num_label, 0.0);
  msg[receiver->label] = 1.0;
  return true;
}

// The receiver's value is the first argument for both receivers: the
// pairwise potential is symmetric.
void FactorNode::BuildPairMessage(int t, bool max_product) {
  const double* incoming = messages[1 - t];
  for (int y = 0; y < num_label; ++y) {
    double acc = max_product ? kMaxSumStart : 0.0;
    for (int other = 0; other < num_label; ++other) {
      acc = Combine(acc, func->GetValue(y, other) * incoming[other], max_product);
    }
    msg[y] = acc;
  }
  NormalizeMessage();
}

// n is the position after t and q the one before it, cyclically; the
// potential always takes the three values in neighbour order.
void FactorNode::BuildTripleMessage(int t, bool max_product) {
  const int n = (t + 1) % 3;
  const int q = (t + 2) % 3;
  int values[3];
  for (int y = 0; y < num_label; ++y) {
    values[t] = y;
    double acc = max_product ? kMaxSumStart : 0.0;
    for (int a = 0; a < num_label; ++a) {
      values[n] = a;
      for (int b = 0; b < num_label; ++b) {
        values[q] = b;
        double v =
            func->GetValue(values[0], values[1], values[2]) * messages[n][a] * messages[q][b];
        acc = Combine(acc, v, max_product);
      }
    }
    msg[y] = acc;
  }
  NormalizeMessage();
}

void FactorNode::CalculateMarginal() {
  const int degree = static_cast<int>(neighbors.size());
  if (degree == 2) CalculatePairMarginal();
  if (degree == 3) CalculateTripleMarginal();
}

void FactorNode::CalculatePairMarginal() {
  double sum = 0.0;
  for (int a = 0; a < num_label; ++a) {
    for (int b = 0; b < num_label; ++b) {
      pair_marginal[a][b] = messages[0][a] * messages[1][b] * func->GetValue(a, b);
      sum += pair_marginal[a][b];
    }
  }
  for (int a = 0; a < num_label; ++a) {
    for (int b = 0; b < num_label; ++b) pair_marginal[a][b] /= sum;
  }
}

void FactorNode::CalculateTripleMarginal() {
  double sum = 0.0;
  for (int a = 0; a < num_label; ++a) {
    for (int b = 0; b < num_label; ++b) {
      for (int c = 0; c < num_label; ++c) {
        triple_marginal[a][b][c] =
            messages[0][a] * messages[1][b] * messages[2][c] * func->GetValue(a, b, c);
        sum += triple_marginal[a][b][c];
      }
    }
  }
  for (int a = 0; a < num_label; ++a) {
    for (int b = 0; b < num_label; ++b) {
      for (int c = 0; c < num_label; ++c) triple_marginal[a][b][c] /= sum;
    }
  }
}
