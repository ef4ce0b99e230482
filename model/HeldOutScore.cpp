#include "model/HeldOutScore.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "model/Metrics.h"

HeldOutScore::HeldOutScore(std::vector<std::vector<int>> held_out, int num_label, int positive_label)
    : held_out_(std::move(held_out)), ranked_(num_label <= 2), positive_(positive_label) {}

bool HeldOutScore::Scored(const SampleScores& scores) {
  const std::vector<int>& nodes = held_out_[static_cast<size_t>(scores.index)];
  const int L = scores.num_label;
  for (const int i : nodes) {
    const int truth = scores.sample->nodes[i]->label;
    if (ranked_) {
      ranked_list_.emplace_back(static_cast<float>((*scores.score)[i]), truth == positive_ ? 1 : 0);
    } else {
      const double belief = (*scores.belief)[static_cast<size_t>(i) * L + truth];
      log_sum_ += std::log(std::max(belief, kFloor));
      ++count_;
    }
  }
  if (scores.index + 1 < scores.count) return true;
  // The evaluation's last sample: its score is complete.
  double value = std::numeric_limits<double>::quiet_NaN();
  if (ranked_) {
    // As in the ranking report; NaN when the fold lacks a class.
    SortForRanking(&ranked_list_);
    value = auroc(ranked_list_);
    ranked_list_.clear();
  } else if (count_ > 0) {
    value = log_sum_ / static_cast<double>(count_);
    log_sum_ = 0.0;
    count_ = 0;
  }
  curve_.push_back(value);
  return true;
}
