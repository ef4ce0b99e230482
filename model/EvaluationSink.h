#ifndef LANTHIX_MODEL_EVALUATIONSINK_H
#define LANTHIX_MODEL_EVALUATIONSINK_H

#include <vector>

#include "data/DataSample.h"

// Precision, recall and F1 of one label over one sample's nodes; NaN where
// a count is 0.
struct LabelQuality {
  double precision = 0.0;
  double recall = 0.0;
  double f1 = 0.0;
};

// The decoding of one test sample, as the evaluator hands it on.
struct SampleEvaluation {
  const DataSample* sample = nullptr;
  int num_label = 0;
  int correct = 0;                               // nodes whose prediction is their stored label
  const std::vector<int>* prediction = nullptr;  // per node
  const std::vector<double>* belief = nullptr;   // [y * num_node + i], normalised per node
  const std::vector<LabelQuality>* labels = nullptr;  // per label id
};

// Where evaluation's results go; provided by the driver.
class EvaluationSink {
 public:
  virtual void Evaluated(const SampleEvaluation& evaluation) = 0;

 protected:
  ~EvaluationSink() = default;
};

#endif
