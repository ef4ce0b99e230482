#ifndef LANTHIX_MODEL_PROGRESSSINK_H
#define LANTHIX_MODEL_PROGRESSSINK_H

// Where the training loop reports its progress; provided by the driver.
class ProgressSink {
 public:
  // The summed value of evaluation iter (counted from 1). False when the
  // output failed (already reported); training stops.
  virtual bool Iteration(int iter, double value) = 0;
  // The optimiser gave up; the best weights seen are kept.
  virtual void OptimizerFailed() = 0;
  // Evaluation iter gave a value (or, when value_finite, a gradient) that is
  // not a finite number; training stops with the weights of the last finite
  // point.
  virtual void NotFinite(int iter, bool value_finite) = 0;

 protected:
  ~ProgressSink() = default;
};

#endif
