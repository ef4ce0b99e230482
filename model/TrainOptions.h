#ifndef LANTHIX_MODEL_TRAINOPTIONS_H
#define LANTHIX_MODEL_TRAINOPTIONS_H

// The optimiser of a training run; the values are those of the option
// parser's `method`.
enum class Method { kLbfgs = 0, kGradient = 1, kAdam = 2 };

// When L-BFGS tests the change of the value against the tolerance: after
// every evaluation, trial points of its line search included (the
// default), or between accepted points only, with the kept point scored
// once more at the end.
enum class StopTest { kEvery, kAccepted };

// How a hidden node is scored: by its normalised max-product belief of the
// positive label (the default), or by its clamped sum-product marginal.
enum class ScoreBy { kMaxProduct, kMarginal };

// The settings the model's training and scoring read, taken from the run's
// configuration by the driver.
struct TrainOptions {
  int niter = 50;             // iterations (evaluations with L-BFGS)
  int nbpiter = 10;           // passes of propagation per inference
  double bp_tolerance = 1e-6; // a pass that changes no message entry by this much ends propagation
  double tolerance = 0.001;   // stop when the value changes by less
  double gradientstep = 0.1;  // step of the gradient method, first step of Adam
  Method method = Method::kGradient;
  int lbfgs_memory = 3;       // correction pairs L-BFGS keeps
  double l2 = 0.0;            // the prior's C: C ||w||^2 / 2 is taken off the value
  // The prior's C on the attribute weights, and on the edge and triangle
  // weights; below zero, that block takes l2 (see Prior). An infinite
  // l2_edge freezes the edge and triangle weights at zero.
  double l2_node = -1.0;
  double l2_edge = -1.0;
  double edge_homophily = 0.0;  // M: the edge prior's centre favours equal labels by M
  StopTest stop = StopTest::kEvery;
  ScoreBy score = ScoreBy::kMaxProduct;
  int nthreads = 1;           // threads of an evaluation; 0: every core (at most one per core runs)
  int positive_label = 1;     // the class the ranking report counts as positive
};

#endif
