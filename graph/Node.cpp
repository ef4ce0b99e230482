#include "graph/Node.h"

#include <cassert>
#include <cmath>

#include "graph/MatrixUtil.h"

Node::~Node() {
  for (double* buffer : messages) delete[] buffer;
  delete[] msg;
}

void Node::BasicInit(int num_label) {
  this->num_label = num_label;
  delete[] msg;
  msg = MatrixUtil::GetDoubleArr(num_label);
}

void Node::AddNeighbor(Node* p) {
  neighbor_pos.insert({p->id, static_cast<int>(neighbors.size())});
  neighbors.push_back(p);
  messages.push_back(MatrixUtil::GetDoubleArr(num_label));
}

void Node::NormalizeMessage() {
  double sum = 0.0;
  for (int y = 0; y < num_label; ++y) sum += msg[y];
  for (int y = 0; y < num_label; ++y) msg[y] /= sum;
}

void Node::GetMessageFrom(int from_id, const double* msg_vec, double* diff_max) {
  auto it = neighbor_pos.find(from_id);
  assert(it != neighbor_pos.end());
  if (it == neighbor_pos.end()) return;
  double* slot = messages[it->second];
  for (int y = 0; y < num_label; ++y) {
    // A not-a-number difference fails the comparison and never raises diff_max.
    double d = std::fabs(slot[y] - msg_vec[y]);
    if (d > *diff_max) *diff_max = d;
    slot[y] = msg_vec[y];
  }
}
