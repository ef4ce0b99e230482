/*
 * Keeps a node's neighbours and message slots in step, and rescales or stores its messages.
 */
#include "graph/Node.h"

#include <cassert>

void Node::BasicInit(int num_label) { this->num_label = num_label; }

void Node::AddNeighbor(Node* p) {
  neighbors.push_back(p);
  messages.Add();
}

void Node::NormalizeMessage() {
  double sum = 0.0;
  for (int y = 0; y < num_label; ++y) sum += msg[y];
  for (int y = 0; y < num_label; ++y) msg[y] /= sum;
}

void Node::GetMessageFrom(int from_id, const double* msg_vec, double* diff_max) {
  const int pos = neighbor_pos.Find(from_id);
  assert(pos >= 0);
  // Reached only where NDEBUG compiles the assert out: a message from an unknown id is dropped and
  // *diff_max stays as it was.
  if (pos < 0) return;
  StoreMessage(pos, msg_vec, diff_max);
}
