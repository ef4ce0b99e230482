#ifndef LANTHIX_DATA_SETSUMMARY_H
#define LANTHIX_DATA_SETSUMMARY_H

#include <vector>

class DataSample;

// What the checks before training read of a training set, gathered in one
// walk over its nodes and triangles: so that a set read in parts can be
// checked from its parts' summaries, without every sample in one place.
struct SetSummary {
  long long samples = 0;
  bool any_known = false;       // some node has a known label
  unsigned triangle_kinds = 0;  // bit k: some triangle of kind k (the reader admits 0 to 2)
  std::vector<char> known;      // per label id: a known node has it
  std::vector<char> hidden;     // per label id: a hidden node has it

  // Of samples whose labels lie in [0, num_label); a null slot counts as a
  // sample whose summary is Added from elsewhere.
  static SetSummary Of(const std::vector<DataSample*>& samples, int num_label);
  // Adds part, a summary in ids of its own that map turns into these ones
  // (sized for them); its samples are not counted.
  void Add(const SetSummary& part, const std::vector<int>& map);
};

#endif
