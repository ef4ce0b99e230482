#ifndef LANTHIX_MODEL_HELDOUTSCORE_H
#define LANTHIX_MODEL_HELDOUTSCORE_H

#include <vector>

#include "model/ScoreSink.h"

// The score of a fold's held-out nodes, evaluation after evaluation of a
// training run: nodes whose labels the file knows but the fold's training
// does not see. Only the nodes named held out count; every other hidden
// node (the file's own) is passed over, its label never read.
//
// With two labels or fewer the score is the AUROC of the positive label's
// belief, with more the mean log-probability of the true label (the log
// of its belief, which is never below kFloor).
class HeldOutScore final : public ScoreSink {
 public:
  static constexpr double kFloor = 1e-300;

  // held_out[s]: the held-out nodes of sample s, by index.
  HeldOutScore(std::vector<std::vector<int>> held_out, int num_label, int positive_label);

  bool Scored(const SampleScores& scores) override;

  // One entry per evaluation, in order; NaN where the score is undefined
  // (AUROC over held-out nodes of one class only).
  const std::vector<double>& curve() const { return curve_; }

 private:
  std::vector<std::vector<int>> held_out_;
  bool ranked_;
  int positive_;
  std::vector<std::pair<float, int>> ranked_list_;  // this evaluation's so far
  double log_sum_ = 0.0;
  long long count_ = 0;
  std::vector<double> curve_;
};

#endif
