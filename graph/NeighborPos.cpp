/*
 * Answers id lookups by walking the live neighbour list, at a cost linear in its length.
 */
#include "graph/NeighborPos.h"

#include "graph/Node.h"

int NeighborPos::Find(int id) const {
  const int n = static_cast<int>(neighbors_->size());
  for (int k = 0; k < n; ++k) {
    if ((*neighbors_)[k]->id == id) return k;
  }
  return -1;
}

std::map<int, int> NeighborPos::ToMap() const {
  std::map<int, int> result;
  const int n = static_cast<int>(neighbors_->size());
  // insert ignores a key already present, so a repeated id keeps its first position, matching
  // Find.
  for (int k = 0; k < n; ++k) result.insert({(*neighbors_)[k]->id, k});
  return result;
}
