#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "model/Scorer.h"
#include "model/TrainingHistory.h"
#include "tests/model/ModelFixture.h"

namespace {

// Takes the scores a scorer hands on.
struct KeptScores : ScoreSink {
  bool Scored(const SampleScores& s) override {
    score = *s.score;
    scores = s;
    scores.score = &score;
    return true;
  }
  std::vector<double> score;
  SampleScores scores;
};

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

class HistoryTakesScorersAreasTest : public ModelFixture {};

// A history given an evaluation of one sample with the scorer's areas
// (same positive label, no untold node) records those areas; the oracle
// is the history ranking the scores itself, which it does for scores that
// carry no areas, for another positive label, or with an untold node.
// Each pair of records must agree to the bit, on either positive label.
TEST_F(HistoryTakesScorersAreasTest, RecordsTheAreasItWouldRankItself) {
  Build(LoopyDataSet());
  RandomWeights(9);
  model_->potentials.RefreshTables();
  const PassLimits limits{config_.nbpiter, config_.GetTrainOptions().bp_tolerance};
  for (int positive : {0, 1}) {
    for (int s = 0; s < data_->num_sample; ++s) {
      SCOPED_TRACE("sample " + std::to_string(s) + ", positive " + std::to_string(positive));
      const DataSample& sample = *data_->samples[s];
      std::vector<double> unaries;
      model_->potentials.NodePotentials(sample, model_->plans[s], &unaries);
      KeptScores kept;
      Scorer scorer(model_->potentials, positive);
      scorer.ScoreHiddenNodes(sample, unaries, limits, 0, 1, &model_->graphs[s], &kept);
      ASSERT_EQ(kept.scores.positive, positive);
      SampleScores own = kept.scores;
      own.positive = -1;
      TrainingHistory taking(positive), ranking(positive);
      taking.Scored(kept.scores);
      ranking.Scored(own);
      taking.Iteration(1, 0.0);
      ranking.Iteration(1, 0.0);
      const IterationRecord& a = taking.records().back();
      const IterationRecord& b = ranking.records().back();
      EXPECT_EQ(a.hidden, b.hidden);
      EXPECT_TRUE(SameBits(a.auroc, b.auroc)) << a.auroc << " " << b.auroc;
      EXPECT_TRUE(SameBits(a.aupr, b.aupr)) << a.aupr << " " << b.aupr;
    }
  }
}

}  // namespace
