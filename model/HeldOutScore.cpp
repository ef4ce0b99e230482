/*
 * Collects the held-out nodes' beliefs in now_ sample by sample, until the sample with the highest
 * index closes the evaluation: its score joins the curve and now_ starts empty again. That sample
 * must therefore come last.
 */
#include "model/HeldOutScore.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "model/Metrics.h"

HeldOutScore::HeldOutScore(std::vector<std::vector<int>> held_out, int num_label, int positive_label, bool pooling)
    : held_out_(std::move(held_out)), ranked_(num_label <= 2), positive_(positive_label), pooling_(pooling) {}

double HeldOutScore::Pool(const std::vector<const Seen*>& seen, bool ranked) {
  Seen all;
  for (const Seen* one : seen) {
    all.ranked.insert(all.ranked.end(), one->ranked.begin(), one->ranked.end());
    // Sums and counts are joined, not means, so every node weighs the same: folds of 1 and 3 nodes
    // count 1 to 3.
    all.log_sum += one->log_sum;
    all.count += one->count;
  }
  if (ranked) {
    // As in the ranking report; NaN when the union lacks a class.
    SortForRanking(&all.ranked);
    return auroc(all.ranked);
  }
  if (all.count == 0) return std::numeric_limits<double>::quiet_NaN();
  return all.log_sum / static_cast<double>(all.count);
}

bool HeldOutScore::Scored(const SampleScores& scores) {
  const std::vector<int>& nodes = held_out_[static_cast<size_t>(scores.index)];
  const int L = scores.num_label;
  for (const int i : nodes) {
    const int truth = scores.sample->nodes[i]->label;
    if (ranked_) {
      now_.ranked.emplace_back(static_cast<float>((*scores.score)[i]), truth == positive_ ? 1 : 0);
    } else {
      // Beliefs lie node by node: with L = 3, label 1 of node 2 is entry 7.
      const double belief = (*scores.belief)[static_cast<size_t>(i) * L + truth];
      // A belief of 0 counts as about -690.8 instead of making the mean minus infinity.
      now_.log_sum += std::log(std::max(belief, kFloor));
      ++now_.count;
    }
  }
  if (scores.index + 1 < scores.count) return true;
  // The evaluation's last sample: its score is complete.
  if (pooling_) seen_.push_back(now_);
  curve_.push_back(Pool({&now_}, ranked_));
  now_ = Seen();
  return true;
}
