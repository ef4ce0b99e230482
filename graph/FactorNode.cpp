#include "graph/FactorNode.h"

#include <cassert>
#include <algorithm>
#include <cmath>

#include "graph/MatrixUtil.h"
#include "graph/VariableNode.h"

namespace {

// Stands for minus infinity: every candidate product is 0 or more.
const double kMaxSumStart = -1e200;

template <bool kMaxProduct>
double Combine(double acc, double v) {
  if (kMaxProduct) return v > acc ? v : acc;
  return acc + v;
}

// The messages a table sends: the same sums and products as
// BuildPairMessage and BuildTripleMessage, in the same order, with the
// labels innermost so that their sums proceed side by side. L is kL when
// kL is not 0.
template <int kL>
inline void Normalize(double* out, int L) {
  if (kL > 0) L = kL;
  double sum = 0.0;
  for (int y = 0; y < L; ++y) sum += out[y];
  for (int y = 0; y < L; ++y) out[y] /= sum;
}

// A pair factor's message to neighbour t, from the other one's message.
// The table is indexed (neighbour 0's value, neighbour 1's); the model's
// edges have symmetric tables, a triangle over two nodes need not.
template <bool kMaxProduct, int kL>
inline void PairMessage(const double* table, const double* incoming, int t, int L, double* out) {
  if (kL > 0) L = kL;
  const int sy = t == 0 ? L : 1;
  const int so = t == 0 ? 1 : L;
  for (int y = 0; y < L; ++y) out[y] = kMaxProduct ? kMaxSumStart : 0.0;
  for (int other = 0; other < L; ++other) {
    const double m = incoming[other];
    for (int y = 0; y < L; ++y) out[y] = Combine<kMaxProduct>(out[y], table[y * sy + other * so] * m);
  }
  Normalize<kL>(out, L);
}

// A triangle's message to neighbour t, from the other two's messages in[n]
// and in[q] (n after t and q before it, cyclically). The table's code has
// the values in neighbour order, so each value has its own stride.
template <bool kMaxProduct, int kL>
inline void TripleMessage(const double* table, const double* const* in, int t, int L, double* out) {
  if (kL > 0) L = kL;
  const int n = (t + 1) % 3;
  const int q = (t + 2) % 3;
  const int stride[3] = {L * L, L, 1};
  const int sy = stride[t];
  const int sa = stride[n];
  const int sb = stride[q];
  const double* from_n = in[n];
  const double* from_q = in[q];
  for (int y = 0; y < L; ++y) out[y] = kMaxProduct ? kMaxSumStart : 0.0;
  for (int a = 0; a < L; ++a) {
    const double fa = from_n[a];
    for (int b = 0; b < L; ++b) {
      const double* cell = table + a * sa + b * sb;
      const double fb = from_q[b];
      for (int y = 0; y < L; ++y) out[y] = Combine<kMaxProduct>(out[y], cell[y * sy] * fa * fb);
    }
  }
  Normalize<kL>(out, L);
}

}  // namespace

void FactorNode::Init(int num_label) { BasicInit(num_label); }

void FactorNode::AllocateTable(BufferPool* pool) {
  const int L = num_label;
  const int degree = static_cast<int>(neighbors.size());
  if (degree == 2 && pair_marginal == nullptr) {
    pair_marginal = pool->Get<double*>(L);
    double* cells = pool->Doubles(L * L);
    for (int a = 0; a < L; ++a) pair_marginal[a] = cells + a * L;
  }
  if (degree == 3 && triple_marginal == nullptr) {
    triple_marginal = pool->Get<double**>(L);
    double** rows = pool->Get<double*>(L * L);
    double* cells = pool->Doubles(L * L * L);
    for (int a = 0; a < L; ++a) {
      triple_marginal[a] = rows + a * L;
      for (int b = 0; b < L; ++b) triple_marginal[a][b] = cells + (a * L + b) * L;
    }
  }
}

void FactorNode::BeliefPropagation(double* diff_max, bool conditioned) {
  Propagate<false>(diff_max, conditioned);
}

void FactorNode::MaxSumPropagation(double* diff_max, bool conditioned) {
  Propagate<true>(diff_max, conditioned);
}

template <bool kMaxProduct>
void FactorNode::Propagate(double* diff_max, bool conditioned) {
  const double* in[3] = {nullptr, nullptr, nullptr};
  for (size_t k = 0; k < messages.size() && k < 3; ++k) in[k] = messages[k];
  Propagate<kMaxProduct>(diff_max, conditioned, in, -1);
}

// Inline: passes ask it of every known receiver.
inline bool FactorNode::Clamped(int t, bool conditioned, int known, double* out) {
  if (known < 0) {
    if (!ClampMessage(t, conditioned)) return false;
    if (out != msg) std::copy(msg, msg + num_label, out);
    return true;
  }
  if (!conditioned || ((known >> t) & 1) == 0) return false;
  const int label = num_label <= 256 ? known_label[t] : static_cast<const VariableNode*>(neighbors[t])->label;
  assert(label >= 0 && label < num_label);
  for (int y = 0; y < num_label; ++y) out[y] = 0.0;
  out[label] = 1.0;
  return true;
}

// An edge of a graph's pass with kL labels: SendTabled's sums in SendTabled's
// order, with the table read once for both messages and the known
// receivers taken from known_mask.
template <bool kMaxProduct, int kL>
inline void FactorNode::SendPair(double* diff_max, bool conditioned, const double* inbox) {
  static_assert(kL > 0, "the label count is fixed");
  double table[kL * kL];
  for (int code = 0; code < kL * kL; ++code) table[code] = potential[code];
  double local_max = *diff_max;
  for (int t = 0; t < 2; ++t) {
    double out[kL];
    const bool known = conditioned && ((known_mask >> t) & 1) != 0;
    if (!known || !Clamped(t, conditioned, known_mask, out)) {
      PairMessage<kMaxProduct, kL>(table, inbox + (1 - t) * kL, t, kL, out);
    }
    Store(outbox[t], out, kL, &local_max);
  }
  *diff_max = local_max;
}

template <bool kMaxProduct, int kL>
void FactorNode::GraphStep(double* diff_max, bool conditioned) {
  const double* inbox = messages.base();
  const int degree = static_cast<int>(neighbors.size());
  if (kL > 0 && kL == num_label && potential != nullptr && degree == 2 && inbox != nullptr) {
    SendPair<kMaxProduct, (kL > 0 ? kL : 1)>(diff_max, conditioned, inbox);
    return;
  }
  if (inbox == nullptr) {
    Propagate<kMaxProduct>(diff_max, conditioned);
    return;
  }
  const double* in[3] = {inbox, inbox + num_label, messages.size() > 2 ? inbox + 2 * num_label : nullptr};
  if (potential != nullptr && (kL == 0 || kL == num_label) && (degree == 2 || degree == 3)) {
    SendTabled<kMaxProduct, kL>(diff_max, conditioned, in, known_mask);
  } else {
    Propagate<kMaxProduct>(diff_max, conditioned, in, known_mask);
  }
}

template void FactorNode::GraphStep<false, 0>(double* diff_max, bool conditioned);
template void FactorNode::GraphStep<false, 2>(double* diff_max, bool conditioned);
template void FactorNode::GraphStep<false, 3>(double* diff_max, bool conditioned);
template void FactorNode::GraphStep<true, 0>(double* diff_max, bool conditioned);
template void FactorNode::GraphStep<true, 2>(double* diff_max, bool conditioned);
template void FactorNode::GraphStep<true, 3>(double* diff_max, bool conditioned);

template <bool kMaxProduct>
void FactorNode::Propagate(double* diff_max, bool conditioned, const double* const* in, int known) {
  const int degree = static_cast<int>(neighbors.size());
  if (degree != 2 && degree != 3) return;
  if (potential != nullptr && num_label == 2) {
    SendTabled<kMaxProduct, 2>(diff_max, conditioned, in, known);
  } else if (potential != nullptr && num_label == 3) {
    SendTabled<kMaxProduct, 3>(diff_max, conditioned, in, known);
  } else if (potential != nullptr) {
    SendTabled<kMaxProduct, 0>(diff_max, conditioned, in, known);
  } else {
    for (int t = 0; t < degree; ++t) {
      if (!ClampMessage(t, conditioned)) {
        if (degree == 2) {
          BuildPairMessage<kMaxProduct>(t);
        } else {
          BuildTripleMessage<kMaxProduct>(t);
        }
      }
      Store(outbox[t], msg, num_label, diff_max);
    }
  }
}


// The messages of an edge or a triangle read straight from the potential
// table, with the label count fixed at compile time when kL is not 0.
template <bool kMaxProduct, int kL>
void FactorNode::SendTabled(double* diff_max, bool conditioned, const double* const* in, int known) {
  const int L = kL > 0 ? kL : num_label;
  const int degree = static_cast<int>(neighbors.size());
  // With a fixed label count the message is built on the stack.
  double stack[kL > 0 ? kL : 1];
  double* out = kL > 0 ? stack : msg;
  double local_max = *diff_max;
  for (int t = 0; t < degree; ++t) {
    // Most receivers are not clamped, and telling so takes no call.
    const bool may_clamp = known < 0 || (conditioned && ((known >> t) & 1) != 0);
    if (!may_clamp || !Clamped(t, conditioned, known, out)) {
      if (degree == 2) {
        PairMessage<kMaxProduct, kL>(potential, in[1 - t], t, L, out);
      } else {
        TripleMessage<kMaxProduct, kL>(potential, in, t, L, out);
      }
    }
    Store(outbox[t], out, L, &local_max);
  }
  *diff_max = local_max;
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

// The potential takes neighbour 0's value first.
template <bool kMaxProduct>
void FactorNode::BuildPairMessage(int t) {
  const double* incoming = messages[1 - t];
  for (int y = 0; y < num_label; ++y) {
    double acc = kMaxProduct ? kMaxSumStart : 0.0;
    for (int other = 0; other < num_label; ++other) {
      acc = Combine<kMaxProduct>(acc, (t == 0 ? Value(y, other) : Value(other, y)) * incoming[other]);
    }
    msg[y] = acc;
  }
  NormalizeMessage();
}

// n is the position after t and q the one before it, cyclically; the
// potential always takes the three values in neighbour order.
template <bool kMaxProduct>
void FactorNode::BuildTripleMessage(int t) {
  const int n = (t + 1) % 3;
  const int q = (t + 2) % 3;
  const double* from_n = messages[n];
  const double* from_q = messages[q];
  int values[3];
  for (int y = 0; y < num_label; ++y) {
    values[t] = y;
    double acc = kMaxProduct ? kMaxSumStart : 0.0;
    for (int a = 0; a < num_label; ++a) {
      values[n] = a;
      for (int b = 0; b < num_label; ++b) {
        values[q] = b;
        const double v = Value(values[0], values[1], values[2]) * from_n[a] * from_q[b];
        acc = Combine<kMaxProduct>(acc, v);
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
      pair_marginal[a][b] = messages[0][a] * messages[1][b] * Value(a, b);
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
        triple_marginal[a][b][c] = messages[0][a] * messages[1][b] * messages[2][c] * Value(a, b, c);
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
