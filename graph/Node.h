#ifndef LANTHIX_GRAPH_NODE_H
#define LANTHIX_GRAPH_NODE_H

#include <map>
#include <vector>

// A node of a factor graph. messages[k] is the last message received from
// neighbors[k]; msg is the scratch buffer in which outgoing messages are
// built. Every vector of doubles has num_label entries.
class Node {
 public:
  int id = 0;
  int num_label = 0;
  std::vector<Node*> neighbors;     // not owned
  std::vector<double*> messages;    // owned, one per entry of neighbors
  std::map<int, int> neighbor_pos;  // neighbour id to its first position
  double* msg = nullptr;            // owned

  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  virtual void Init(int num_label) = 0;
  // Computes one message for every neighbour and delivers each at once.
  virtual void BeliefPropagation(double* diff_max, bool conditioned) = 0;
  virtual void MaxSumPropagation(double* diff_max, bool conditioned) = 0;
  virtual ~Node();

  void BasicInit(int num_label);
  // Appends p with a fresh message buffer. A neighbour added twice keeps its
  // first position in neighbor_pos, so later deliveries from it land there.
  void AddNeighbor(Node* p);
  void NormalizeMessage();
  // Stores msg_vec as the message from neighbour from_id, raising *diff_max
  // to the largest change of an entry.
  void GetMessageFrom(int from_id, const double* msg_vec, double* diff_max);
};

#endif
