#ifndef LANTHIX_GRAPH_NODE_H
#define LANTHIX_GRAPH_NODE_H

#include <cmath>
#include <cstddef>

#include "graph/LargeAllocation.h"
#include "graph/MessageList.h"
#include "graph/NeighborList.h"
#include "graph/NeighborPos.h"

// A node of a factor graph. messages[k] is the last message received from
// neighbors[k]; msg is the scratch buffer in which outgoing messages are
// built. Every buffer of doubles has num_label entries. The buffers belong to
// the graph's pools (one allocation for many buffers), and msg is the graph's
// one scratch buffer: nodes send one at a time.
class Node {
 public:
  int id = 0;
  int num_label = 0;
  NeighborList<Node*> neighbors;  // not owned
  MessageList messages;           // in the graph's pool, one per entry of neighbors
  NeighborPos neighbor_pos{&neighbors};  // neighbour id to its first position
  double* msg = nullptr;                 // the graph's scratch buffer
  // Set by FactorNode, so the pass loop can call the right step without a
  // virtual call per node.
  bool is_factor = false;

  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  virtual void Init(int num_label) = 0;
  // Computes one message for every neighbour and delivers each at once.
  virtual void BeliefPropagation(double* diff_max, bool conditioned) = 0;
  virtual void MaxSumPropagation(double* diff_max, bool conditioned) = 0;
  virtual ~Node() = default;

  // The node arrays are the largest blocks of a big graph; see LargeAllocation.
  static void* operator new[](std::size_t bytes) { return LargeAllocation::Allocate(bytes); }
  static void operator delete[](void* p, std::size_t bytes) { LargeAllocation::Release(p, bytes); }

  void BasicInit(int num_label);
  // Appends p, and a message buffer for it that the graph places with the
  // node's others. A neighbour added twice keeps its first position in
  // neighbor_pos, so later deliveries from it land there.
  void AddNeighbor(Node* p);
  void NormalizeMessage();
  // Stores msg_vec as the message from neighbour from_id, raising *diff_max
  // to the largest change of an entry. Propagation delivers through
  // StoreMessage with precomputed positions instead.
  void GetMessageFrom(int from_id, const double* msg_vec, double* diff_max);
  void StoreMessage(int pos, const double* msg_vec, double* diff_max) {
    Store(messages[pos], msg_vec, num_label, diff_max);
  }
  // Writes msg_vec over the buffer slot of a receiver.
  static void Store(double* slot, const double* msg_vec, int num_label, double* diff_max) {
    for (int y = 0; y < num_label; ++y) {
      // A not-a-number difference fails the comparison and never raises diff_max.
      const double d = std::fabs(slot[y] - msg_vec[y]);
      if (d > *diff_max) *diff_max = d;
      slot[y] = msg_vec[y];
    }
  }
};

#endif
