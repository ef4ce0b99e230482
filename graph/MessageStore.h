#ifndef LANTHIX_GRAPH_MESSAGESTORE_H
#define LANTHIX_GRAPH_MESSAGESTORE_H

#include <cmath>

// Delivery of one message into the receiver's slot: both sides of a step
// end with it, and the largest change it makes ends a run of passes.
class MessageStore {
 public:
  // Writes msg_vec over slot, raising *diff_max to the largest change of an
  // entry.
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
