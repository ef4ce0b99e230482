#ifndef LANTHIX_TESTS_MODEL_MODELFIXTURE_H
#define LANTHIX_TESTS_MODEL_MODELFIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data/DataSet.h"
#include "data/GlobalDataSet.h"
#include "driver/Config.h"
#include "driver/ConsoleProgress.h"
#include "driver/ConsoleScoreSink.h"
#include "model/CRFModel.h"
#include "model/Objective.h"
#include "model/Trainer.h"
#include "tests/TestUtil.h"

// A loopy data set of four samples with triangles, hidden nodes and labels
// that follow the attributes and the neighbours.
inline std::string LoopyDataSet() {
  std::mt19937 rng(5);
  std::string text;
  for (int s = 0; s < 4; ++s) {
    const int n = 12;
    std::vector<int> label(n);
    for (int i = 0; i < n; ++i) {
      label[i] = i == 0 ? 0 : i == 1 ? 1 : (rng() % 3 == 0 ? static_cast<int>(rng() % 2) : label[rng() % i]);
      text += (rng() % 10 < 4 ? "+" : "?") + std::to_string(label[i]);
      text += " a" + std::to_string(label[i]) + ":1 b" + std::to_string(rng() % 3) + ":0.5\n";
    }
    for (int i = 1; i < n; ++i) text += "#edge " + std::to_string(i) + " " + std::to_string(rng() % i) + "\n";
    for (int k = 0; k < 6; ++k) {
      text += "#edge " + std::to_string(rng() % n) + " " + std::to_string(rng() % n) + " far\n";
    }
    text += "#triangle 0 1 2 0\n#triangle 3 4 5 1\n#triangle 5 6 7 2\n\n";
  }
  return text;
}

// Reads a training file from text into a model, in a directory of its own
// (training writes probability_lp.txt to the working directory).
class ModelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    old_dir_ = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override {
    if (old_dir_ != nullptr && chdir(old_dir_) != 0) ADD_FAILURE() << "cannot return to " << old_dir_;
    free(old_dir_);
  }

  CRFModel* Build(const std::string& content) {
    testutil::WriteFile("train.txt", content);
    global_ = std::make_unique<GlobalDataSet>();
    EXPECT_TRUE(global_->LoadData("train.txt", config_.hasvalue));
    data_ = std::make_unique<DataSet>();
    data_->num_label = global_->num_label;
    data_->num_attrib_type = global_->num_attrib_type;
    data_->num_edge_type = global_->num_edge_type;
    data_->samples = global_->samples;
    data_->num_sample = static_cast<int>(global_->samples.size());
    model_ = std::make_unique<CRFModel>();
    model_->InitTrain(data_.get());
    return model_.get();
  }

  // Training and one evaluation of every sample as the program runs them,
  // with config_'s current values; the scoring goes to the console and
  // probability_lp.txt.
  bool Train() {
    Trainer trainer(model_.get(), config_.GetTrainOptions());
    ConsoleProgress progress;
    ConsoleScoreSink scores;
    return trainer.Train(&progress, &scores);
  }
  double CalcGradient(double* gradient) {
    Trainer trainer(model_.get(), config_.GetTrainOptions());
    ConsoleScoreSink scores;
    return trainer.CalcGradient(gradient, &scores);
  }
  // The objective of sample s alone, partially or fully labelled, adding
  // its gradient to gradient.
  double SampleGradient(int s, bool fully_labelled, double* gradient) {
    const DataSample& sample = *data_->samples[s];
    std::vector<double> phi;
    const FactorPlan& plan = model_->plans[s];
    model_->potentials.NodePotentials(sample, plan, &phi);
    Objective objective(model_->layout, model_->weights, model_->potentials);
    FactorGraph* graph = &model_->graphs[s];
    const TrainOptions options = config_.GetTrainOptions();
    const PassLimits limits{options.nbpiter, options.bp_tolerance};
    if (fully_labelled) return objective.FullyLabelled(sample, plan, phi, limits, graph, gradient);
    return objective.PartiallyLabelled(sample, plan, phi, limits, config_.method == Method::kLbfgs, graph, gradient);
  }

  void RandomWeights(unsigned seed, double scale = 1.0) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-scale, scale);
    for (int i = 0; i < model_->num_param(); ++i) model_->weights[i] = u(rng);
  }

  // Central differences of evaluate's value against the gradient it fills.
  void ExpectGradientMatchesDifferences(const std::function<double(std::vector<double>*)>& evaluate,
                                        double tolerance = 1e-6) {
    std::vector<double> gradient, scratch;
    evaluate(&gradient);
    const double h = 1e-5;
    for (int i = 0; i < model_->num_param(); ++i) {
      const double w = model_->weights[i];
      model_->weights[i] = w + h;
      const double up = evaluate(&scratch);
      model_->weights[i] = w - h;
      const double down = evaluate(&scratch);
      model_->weights[i] = w;
      EXPECT_NEAR(gradient[i], (up - down) / (2 * h), tolerance) << "weight " << i;
    }
  }

  testutil::TempDir dir_;
  char* old_dir_ = nullptr;
  Config config_;
  std::unique_ptr<GlobalDataSet> global_;
  std::unique_ptr<DataSet> data_;
  std::unique_ptr<CRFModel> model_;
};

#endif
