#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graph/WorkTeam.h"
#include "model/Objective.h"
#include "tests/model/ModelFixture.h"

namespace {

class LabelScoreBesideTest : public ModelFixture {};

// The label score taken on a thread of its own while a team runs the
// graph gives the value and gradient of the score taken after the runs,
// to the bit, for every sample.
TEST_F(LabelScoreBesideTest, SameValueAndGradientToTheBit) {
  Build(LoopyDataSet());
  RandomWeights(7);
  model_->potentials.RefreshTables();
  const TrainOptions options = config_.GetTrainOptions();
  const PassLimits limits{options.nbpiter, options.bp_tolerance};
  WorkTeam team(3);
  const int n = model_->num_param();
  for (int s = 0; s < data_->num_sample; ++s) {
    const DataSample& sample = *data_->samples[s];
    std::vector<double> phi;
    model_->potentials.NodePotentials(sample, model_->plans[s], &phi);
    FactorGraph* graph = &model_->graphs[s];
    graph->SetTeam(&team);
    std::vector<double> after(n, 0.0), beside(n, 0.0);
    Objective objective(model_->layout, model_->weights, model_->potentials);
    const double f_after = objective.PartiallyLabelled(sample, model_->plans[s], phi, limits, false, graph,
                                                       after.data(), false);
    const double f_beside = objective.PartiallyLabelled(sample, model_->plans[s], phi, limits, false, graph,
                                                        beside.data(), true);
    graph->SetTeam(nullptr);
    EXPECT_EQ(std::memcmp(&f_after, &f_beside, sizeof(double)), 0) << "sample " << s;
    EXPECT_EQ(std::memcmp(after.data(), beside.data(), n * sizeof(double)), 0) << "sample " << s;
    EXPECT_NE(f_after, 0.0);
  }
}

}  // namespace
