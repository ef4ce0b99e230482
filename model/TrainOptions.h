#ifndef LANTHIX_MODEL_TRAINOPTIONS_H
#define LANTHIX_MODEL_TRAINOPTIONS_H

// The optimiser of a training run; the values are those of the option
// parser's `method`.
enum class Method { kLbfgs = 0, kGradient = 1 };

// The settings the model's training and scoring read, taken from the run's
// configuration by the driver.
struct TrainOptions {
  int niter = 50;             // iterations (evaluations with L-BFGS)
  int nbpiter = 10;           // passes of propagation per inference
  double tolerance = 0.001;   // stop when the value changes by less
  double gradientstep = 0.1;  // step of the gradient method
  Method method = Method::kGradient;
  int positive_label = 1;     // the class the ranking report counts as positive
};

#endif
