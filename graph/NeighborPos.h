#ifndef LANTHIX_GRAPH_NEIGHBORPOS_H
#define LANTHIX_GRAPH_NEIGHBORPOS_H

#include <map>

#include "graph/NeighborList.h"

class Node;

// Neighbour id to the first position at which it appears in a node's
// neighbour list. It reads the list itself rather than keeping a map: a
// message is delivered through positions the graph computes once, so this
// lookup is off the hot path, and a map per node cost more memory than the
// messages.
class NeighborPos {
 public:
  explicit NeighborPos(const NeighborList<Node*>* neighbors) : neighbors_(neighbors) {}
  NeighborPos(const NeighborPos&) = delete;
  NeighborPos& operator=(const NeighborPos&) = delete;

  // The first position of the neighbour with this id, or -1.
  int Find(int id) const;
  std::map<int, int> ToMap() const;
  bool operator==(const std::map<int, int>& other) const { return ToMap() == other; }

 private:
  const NeighborList<Node*>* neighbors_;
};

#endif
