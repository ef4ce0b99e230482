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
//
// Folds too small to score alone (a node or two) are scored together: a
// pooling score keeps what each evaluation saw, and Pool scores the
// folds' held-out nodes of one evaluation as one set.
class HeldOutScore final : public ScoreSink {
 public:
  static constexpr double kFloor = 1e-300;

  // What one evaluation saw of the held-out nodes.
  struct Seen {
    std::vector<std::pair<float, int>> ranked;  // belief of the positive label, is it the truth
    double log_sum = 0.0;                       // of the true label's belief, unranked
    long long count = 0;
  };

  // held_out[s]: the held-out nodes of sample s, by index. pooling: keep
  // every evaluation's Seen.
  HeldOutScore(std::vector<std::vector<int>> held_out, int num_label, int positive_label, bool pooling = false);

  bool Scored(const SampleScores& scores) override;
  bool NeedsAreas() const override { return false; }

  // One entry per evaluation, in order; NaN where the score is undefined
  // (AUROC over held-out nodes of one class only).
  const std::vector<double>& curve() const { return curve_; }

  // Every evaluation's Seen, when pooling.
  const std::vector<Seen>& seen() const { return seen_; }

  // The score of the union of seen[t], for each seen; NaN where undefined.
  static double Pool(const std::vector<const Seen*>& seen, bool ranked);

 private:
  std::vector<std::vector<int>> held_out_;
  bool ranked_;
  int positive_;
  bool pooling_;
  Seen now_;  // this evaluation's so far
  std::vector<double> curve_;
  std::vector<Seen> seen_;
};

#endif
