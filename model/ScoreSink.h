#ifndef LANTHIX_MODEL_SCORESINK_H
#define LANTHIX_MODEL_SCORESINK_H

#include <vector>

#include "data/DataSample.h"

// The scoring of one sample's hidden nodes, as the scorer hands it on.
struct SampleScores {
  int index = 0;  // the sample's place among the count scored in this evaluation
  int count = 0;
  int num_label = 0;
  const DataSample* sample = nullptr;
  // Per node: the normalised max-product belief of the positive label for a hidden
  // node (0 with a single label), 0 for a known one.
  const std::vector<double>* score = nullptr;
  // Per node, num_label beliefs of every label in turn (node i's from
  // i * num_label); null with a single label, or for a sink that does not
  // need them (ScoreSink::NeedsBeliefs).
  const std::vector<double>* belief = nullptr;
  double aupr = 0.0;  // of the hidden nodes, the positive label positive (see NeedsAreas)
  double auroc = 0.0;
  // The label the areas count as positive, -1 when they were not taken.
  int positive = -1;
};

// Where the scoring stage's results go: the console and the score file for
// one process, a collection for process 0 in a run of several. Provided by
// the driver.
class ScoreSink {
 public:
  // False when the output failed (already reported); training stops.
  virtual bool Scored(const SampleScores& scores) = 0;
  // Whether the sink reads each sample's aupr and auroc; one that does not
  // spares the scorer their computation, and they are NaN.
  virtual bool NeedsAreas() const { return true; }
  // Whether the sink reads each sample's beliefs; one that does not spares
  // the scorer an array of num_label doubles per node, and belief is null.
  virtual bool NeedsBeliefs() const { return true; }

 protected:
  ~ScoreSink() = default;
};

#endif
