#include <gtest/gtest.h>

#include <vector>

#include "model/Scorer.h"
#include "tests/model/ModelFixture.h"

namespace {

// Keeps what the scorer hands on.
struct KeepingSink : ScoreSink {
  bool Scored(const SampleScores& scores) override {
    score = *scores.score;
    aupr = scores.aupr;
    auroc = scores.auroc;
    ++calls;
    return true;
  }
  std::vector<double> score;
  double aupr = 0.0, auroc = 0.0;
  int calls = 0;
};

class ScoresBesideRunsTest : public ModelFixture {};

// Scores started, the graph run again meanwhile (as the objective runs it,
// free and with other potentials), then finished: the sink gets once the
// very scores and areas of scoring alone, for both kinds of score.
TEST_F(ScoresBesideRunsTest, RunsBetweenStartAndFinishChangeNothing) {
  Build(LoopyDataSet());
  RandomWeights(5);
  model_->potentials.RefreshTables();
  const PassLimits limits{config_.nbpiter, config_.GetTrainOptions().bp_tolerance};
  for (ScoreBy by : {ScoreBy::kMaxProduct, ScoreBy::kMarginal}) {
    for (int s = 0; s < data_->num_sample; ++s) {
      const DataSample& sample = *data_->samples[s];
      FactorGraph* graph = &model_->graphs[s];
      std::vector<double> unaries;
      model_->potentials.NodePotentials(sample, model_->plans[s], &unaries);
      KeepingSink alone, beside;
      Scorer scorer(model_->potentials, 1, by);
      scorer.ScoreHiddenNodes(sample, unaries, limits, s, data_->num_sample, graph, &alone);

      scorer.Decode(sample, unaries, limits, graph);
      scorer.Start(sample, s, data_->num_sample, *graph, &beside);
      std::vector<double> other(unaries.size(), 0.25);
      graph->ResetToUniform();
      model_->potentials.SetUnaries(other, graph);
      graph->Propagate(PropagationKind::kSumProduct, limits, false);
      graph->ComputeMarginals();
      EXPECT_EQ(beside.calls, 0);
      scorer.Finish();

      EXPECT_EQ(beside.calls, 1);
      EXPECT_EQ(alone.score, beside.score) << "sample " << s;
      EXPECT_EQ(alone.aupr, beside.aupr);
      EXPECT_EQ(alone.auroc, beside.auroc);
    }
  }
}

}  // namespace
