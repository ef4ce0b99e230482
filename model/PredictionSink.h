#ifndef LANTHIX_MODEL_PREDICTIONSINK_H
#define LANTHIX_MODEL_PREDICTIONSINK_H

#include "model/Predictor.h"

// Where the predictions of a set of samples go, one sample after another
// (see BatchPredictor): a results table and its report for the command
// line, arrays for the Python module.
class PredictionSink {
 public:
  // The prediction of one sample, valid during the call only. False when
  // the output failed (already reported); no further sample is decoded.
  virtual bool Predicted(const SamplePrediction& prediction) = 0;

 protected:
  ~PredictionSink() = default;
};

#endif
