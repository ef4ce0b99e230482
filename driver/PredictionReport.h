#ifndef LANTHIX_DRIVER_PREDICTIONREPORT_H
#define LANTHIX_DRIVER_PREDICTIONREPORT_H

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "data/MappingDict.h"
#include "model/Predictor.h"

// The report of a prediction against the truth the file gives for its
// hidden nodes (hidden nodes of unknown label and known nodes do not
// count): the accuracy of each sample and overall, precision, recall and F1
// of every label by name, and AUPR and AUROC of the positive label's belief.
class PredictionReport {
 public:
  PredictionReport(const MappingDict& labels, int positive_label);

  void Add(const SamplePrediction& prediction);
  // Whether any hidden node carried a label to compare with.
  bool has_truth() const { return total_ > 0; }
  void Print(FILE* out) const;

 private:
  struct LabelCounts {
    long long hit = 0;
    long long predicted = 0;
    long long actual = 0;
  };

  const MappingDict& labels_;
  int positive_;
  std::vector<std::string> sample_lines_;
  std::vector<LabelCounts> counts_;
  std::vector<std::pair<float, int>> scored_;  // positive belief, truth is positive
  long long correct_ = 0;
  long long total_ = 0;
};

#endif
