#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/Predictor.h"
#include "tests/model/ModelFixture.h"

namespace {

// Sample 0 names no node twice, in runs of two edge types and with
// triangles; sample 1 has an edge from a node to itself and a triangle over
// two nodes, so its graph does not hold its edges as they are.
const char kTwoSamples[] =
    "+0 a:1 b:0.5\n?1 b:1\n+1 a:0.5 c:1\n?0 c:1\n?1 a:1\n+0 b:0.25\n"
    "#edge 0 1\n#edge 1 2\n#edge 2 3 far\n#edge 3 4 far\n#edge 4 5\n#edge 5 0 far\n#edge 1 3\n"
    "#triangle 0 1 2 0\n#triangle 2 3 4 1\n\n"
    "?1 a:1\n+0 b:1\n?0 a:0.5 c:1\n+1 c:1\n"
    "#edge 0 1\n#edge 2 2 far\n#edge 1 2\n#edge 2 3 far\n#triangle 0 0 3 0\n#triangle 1 2 3 2\n";

// A model whose samples released their edges and coded their values
// against one over the same file that kept them as read: every value,
// gradient and prediction is the same to the last bit.
class CompactSamplesTest : public ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    Build(kTwoSamples);
    RandomWeights(11);
    kept_global_ = std::move(global_);
    kept_data_ = std::move(data_);
    kept_model_ = std::move(model_);
    Build(kTwoSamples);
    RandomWeights(11);
    model_->CompactSamples();
  }

  // SampleGradient on the model that kept its edges.
  double KeptSampleGradient(int s, bool fully_labelled, double* gradient) {
    std::swap(data_, kept_data_);
    std::swap(model_, kept_model_);
    const double value = SampleGradient(s, fully_labelled, gradient);
    std::swap(data_, kept_data_);
    std::swap(model_, kept_model_);
    return value;
  }

  std::unique_ptr<GlobalDataSet> kept_global_;
  std::unique_ptr<DataSet> kept_data_;
  std::unique_ptr<CRFModel> kept_model_;
};

TEST_F(CompactSamplesTest, OnlySamplesThatNameNoNodeTwiceRelease) {
  const DataSample& plain = *data_->samples[0];
  EXPECT_TRUE(plain.edges_released());
  EXPECT_TRUE(plain.edges.empty());
  EXPECT_EQ(plain.num_edge, 7);
  EXPECT_TRUE(plain.values_coded());
  const DataSample& repeated = *data_->samples[1];
  EXPECT_FALSE(repeated.edges_released());
  EXPECT_EQ(repeated.edges.size(), 4u);
  EXPECT_TRUE(repeated.values_coded());
  // The counts stand, and a plan made again is the one the graph was built by.
  DataSample* released = data_->samples[0];
  released->RefreshCounts();
  EXPECT_EQ(released->num_edge, 7);
  FactorPlan plan;
  plan.Make(*released, true);
  EXPECT_TRUE(plan.plain());
  EXPECT_EQ(plan.num_edge_factors(), 7);
  EXPECT_EQ(plan.num_factors(), model_->graphs[0].factor_count());
}

TEST_F(CompactSamplesTest, ValuesAndGradientsStayTheSame) {
  const struct {
    const char* name;
    Method method;
    bool fully_labelled;
  } cases[] = {
      {"Bethe value", Method::kLbfgs, false},
      {"score of the stored labels", Method::kGradient, false},
      {"fully labelled", Method::kLbfgs, true},
  };
  for (const auto& c : cases) {
    config_.method = c.method;
    for (int s = 0; s < 2; ++s) {
      SCOPED_TRACE(std::string(c.name) + ", sample " + std::to_string(s));
      std::vector<double> kept(model_->num_param(), 0.0), released(model_->num_param(), 0.0);
      const double kept_value = KeptSampleGradient(s, c.fully_labelled, kept.data());
      const double released_value = SampleGradient(s, c.fully_labelled, released.data());
      EXPECT_EQ(kept_value, released_value);
      EXPECT_EQ(kept, released);
    }
  }
}

TEST_F(CompactSamplesTest, PredictionsInTheTrainingGraphsStayTheSame) {
  const PassLimits limits{config_.nbpiter, config_.GetTrainOptions().bp_tolerance};
  for (int s = 0; s < 2; ++s) {
    SamplePrediction kept, released;
    Predictor(kept_model_->potentials).Predict(*kept_data_->samples[s], s, limits, true, &kept_model_->graphs[s],
                                               &kept);
    Predictor(model_->potentials).Predict(*data_->samples[s], s, limits, true, &model_->graphs[s], &released);
    EXPECT_EQ(kept.predicted, released.predicted) << "sample " << s;
    EXPECT_EQ(kept.belief, released.belief) << "sample " << s;
  }
}

}  // namespace
