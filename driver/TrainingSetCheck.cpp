/*
 * Rejects a set with no sample or no known label, testing for samples first so that an empty set
 * gets its own message.
 */
#include "driver/TrainingSetCheck.h"

#include <cstdio>

#include "data/SetSummary.h"

bool CheckTrainingSet(const std::string& path, const SetSummary& set) {
  if (set.samples == 0) {
    std::fprintf(stderr, "%s: no sample: the file has no node line\n", path.c_str());
    return false;
  }
  if (set.any_known) return true;
  std::fprintf(stderr, "%s: no known node: every node is hidden ('?'), so no label is taught\n", path.c_str());
  return false;
}
