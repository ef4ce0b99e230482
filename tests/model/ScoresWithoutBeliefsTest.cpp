#include <gtest/gtest.h>

#include <vector>

#include "model/Scorer.h"
#include "tests/model/ModelFixture.h"

namespace {

// Keeps what the scorer hands on; asks for the beliefs or not.
class KeepingSink : public ScoreSink {
 public:
  explicit KeepingSink(bool beliefs) : beliefs_(beliefs) {}
  bool Scored(const SampleScores& scores) override {
    score = *scores.score;
    had_beliefs = scores.belief != nullptr;
    aupr = scores.aupr;
    auroc = scores.auroc;
    return true;
  }
  bool NeedsBeliefs() const override { return beliefs_; }

  std::vector<double> score;
  bool had_beliefs = false;
  double aupr = 0.0, auroc = 0.0;

 private:
  bool beliefs_;
};

class ScoresWithoutBeliefsTest : public ModelFixture {};

// A sink that takes the scores alone gets the very scores and areas a sink
// of every belief gets, for both kinds of score and either positive label.
TEST_F(ScoresWithoutBeliefsTest, SameScoresToTheLastBit) {
  Build(LoopyDataSet());
  RandomWeights(3);
  model_->potentials.RefreshTables();
  const PassLimits limits{config_.nbpiter, config_.GetTrainOptions().bp_tolerance};
  for (ScoreBy by : {ScoreBy::kMaxProduct, ScoreBy::kMarginal}) {
    for (int positive : {0, 1}) {
      for (int s = 0; s < data_->num_sample; ++s) {
        const DataSample& sample = *data_->samples[s];
        std::vector<double> unaries;
        model_->potentials.NodePotentials(sample, model_->plans[s], &unaries);
        KeepingSink all(true), alone(false);
        Scorer scorer(model_->potentials, positive, by);
        scorer.ScoreHiddenNodes(sample, unaries, limits, s, data_->num_sample, &model_->graphs[s], &all);
        scorer.ScoreHiddenNodes(sample, unaries, limits, s, data_->num_sample, &model_->graphs[s], &alone);
        EXPECT_TRUE(all.had_beliefs);
        EXPECT_FALSE(alone.had_beliefs);
        EXPECT_EQ(all.score, alone.score) << "sample " << s << ", positive " << positive;
        EXPECT_EQ(all.aupr, alone.aupr);
        EXPECT_EQ(all.auroc, alone.auroc);
      }
    }
  }
}

}  // namespace
