// The training history records each evaluation as the sinks it wraps see
// it, and the areas of the hidden nodes of every sample together.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/Metrics.h"
#include "model/TrainingHistory.h"
#include "tests/model/ModelFixture.h"

namespace {

// What the wrapped sinks saw: each value and gradient norm, and each
// sample's areas.
class Seen final : public ProgressSink, public ScoreSink {
 public:
  // Values are stored unrounded, since the tests compare them with the records by equality.
  bool Iteration(int iter, double value) override {
    iterations.push_back(iter);
    values.push_back(value);
    return true;
  }
  // The norm is the square root of the squares summed in index order. The test compares it with
  // the record's gradient_norm exactly, so adding in another order could change the last bits and
  // fail it.
  void Gradient(int, const double* gradient, int n) override {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += gradient[i] * gradient[i];
    norms.push_back(std::sqrt(sum));
  }
  void OptimizerFailed() override {}
  void NotFinite(int, NotFiniteValue) override {}
  void Stopped(StopReason reason, int iter, const TrainOptions&) override { stopped = {reason, iter}; }
  void PassBound(long long, long long, const TrainOptions&) override {}
  bool Scored(const SampleScores& scores) override {
    // The pair is (auroc, aupr) in that order; the tests read it back as first and second.
    areas.emplace_back(scores.auroc, scores.aupr);
    return true;
  }

  std::vector<int> iterations;
  std::vector<double> values, norms;
  std::vector<std::pair<double, double>> areas;
  // Holds iteration 0 until Stopped is called.
  std::pair<StopReason, int> stopped{StopReason::kConverged, 0};
};

class TrainingHistoryTest : public ModelFixture {
 protected:
  // Trains with a history wrapping seen_, whose per-sample areas are then
  // computed too.
  TrainingHistory& TrainWithHistory(std::vector<std::pair<int, int>> untold = {}, bool beside = false) {
    // Clears the lists of an earlier run, as a test may train twice and would otherwise find both
    // runs' entries in one list. The object keeps its address.
    seen_ = Seen();
    // seen_ is passed twice, once as each kind of sink. Replacing history_ destroys the previous
    // history, so a reference returned by an earlier call dangles after the next one.
    history_ = std::make_unique<TrainingHistory>(config_.positive_label, std::move(untold), &seen_, &seen_, beside);
    Trainer trainer(model_.get(), config_.GetTrainOptions());
    EXPECT_TRUE(trainer.Train(history_.get(), history_.get()));
    return *history_;
  }
  long long HiddenNodes() const {
    long long hidden = 0;
    for (const DataSample* sample : data_->samples) {
      // Adds label_kind itself, so the sum is a count only while hidden nodes hold 1 and known
      // ones 0.
      for (const DataNode* node : sample->nodes) hidden += node->label_kind;
    }
    return hidden;
  }

  // Declared before history_, which is given its address, so that it is destroyed after it.
  Seen seen_;
  std::unique_ptr<TrainingHistory> history_;
};

TEST_F(TrainingHistoryTest, EachEvaluationIsRecordedAsTheWrappedSinksSeeIt) {
  Build(LoopyDataSet());
  config_.niter = 7;
  config_.method = Method::kLbfgs;
  TrainingHistory& history = TrainWithHistory();
  const std::vector<IterationRecord>& records = history.records();
  ASSERT_EQ(records.size(), seen_.iterations.size());
  ASSERT_EQ(seen_.norms.size(), records.size());
  for (size_t k = 0; k < records.size(); ++k) {
    EXPECT_EQ(records[k].iteration, seen_.iterations[k]);
    EXPECT_EQ(records[k].value, seen_.values[k]);
    EXPECT_EQ(records[k].gradient_norm, seen_.norms[k]);
    // Seconds run on from the start of training: the first may be 0, and a later one may equal but
    // not fall below the one before.
    EXPECT_GE(records[k].seconds, k == 0 ? 0.0 : records[k - 1].seconds);
    // The count covers the hidden nodes of all samples together, so it is the same at every
    // evaluation.
    EXPECT_EQ(records[k].hidden, HiddenNodes());
    // NaN fails both comparisons, so this also checks that the area is defined.
    EXPECT_TRUE(records[k].auroc >= 0.0 && records[k].auroc <= 1.0);
  }
  // Each sample's own areas were still computed for the wrapped sink.
  ASSERT_EQ(seen_.areas.size() % 4, 0u);
  EXPECT_FALSE(std::isnan(seen_.areas.back().second));
  EXPECT_TRUE(history.end().ended);
  EXPECT_EQ(history.end().reason, seen_.stopped.first);
  EXPECT_EQ(history.end().iteration, seen_.stopped.second);
}

TEST_F(TrainingHistoryTest, TheAreasOfASingleSampleAreItsRankingAreas) {
  const std::string text = LoopyDataSet();
  // Keeps the first sample with its final newline: for "?b\n\n+a", find gives 2 and substr(0, 3)
  // is "?b\n".
  Build(text.substr(0, text.find("\n\n") + 1));
  config_.niter = 5;
  TrainingHistory& history = TrainWithHistory();
  // With one sample the sink is scored once per evaluation, so entry k of both lists belongs to
  // the same evaluation.
  ASSERT_EQ(history.records().size(), seen_.areas.size());
  for (size_t k = 0; k < seen_.areas.size(); ++k) {
    EXPECT_EQ(history.records()[k].auroc, seen_.areas[k].first) << "iteration " << k + 1;
    EXPECT_EQ(history.records()[k].aupr, seen_.areas[k].second) << "iteration " << k + 1;
  }
}

TEST_F(TrainingHistoryTest, AreasComputedBesideAreThoseComputedInLine) {
  Build(LoopyDataSet());
  config_.niter = 6;
  config_.nthreads = 3;
  config_.method = Method::kLbfgs;
  config_.stop = StopTest::kAccepted;  // the kept point is scored once more, without a record
  // Copied, not referenced: the second TrainWithHistory call destroys the history that owns these
  // records.
  const std::vector<IterationRecord> in_line = TrainWithHistory().records();
  // The first run left its trained weights in the model. Both runs must start from the same point
  // for their records to match.
  for (int i = 0; i < model_->num_param(); ++i) model_->weights[i] = 0.0;
  const std::vector<IterationRecord> beside = TrainWithHistory({}, true).records();
  ASSERT_EQ(beside.size(), in_line.size());
  for (size_t k = 0; k < in_line.size(); ++k) {
    EXPECT_EQ(beside[k].value, in_line[k].value);
    EXPECT_EQ(beside[k].hidden, in_line[k].hidden);
    EXPECT_EQ(beside[k].auroc, in_line[k].auroc);
    EXPECT_EQ(beside[k].aupr, in_line[k].aupr);
  }
}

TEST_F(TrainingHistoryTest, UntoldNodesAreLeftOutOfTheAreas) {
  Build(LoopyDataSet());
  config_.niter = 2;
  std::vector<std::pair<int, int>> untold;
  for (int s = 0; s < data_->num_sample; ++s) {
    for (int i = 0; i < data_->samples[s]->num_node; ++i) {
      // Lists every hidden node except those of odd index in sample 2: there, node 4 would be
      // listed and node 3 not.
      if (data_->samples[s]->nodes[i]->label_kind == 1 && (s != 2 || i % 2 == 0)) untold.emplace_back(s, i);
    }
  }
  // Only sample 2's hidden nodes of odd index count.
  const long long left = HiddenNodes() - static_cast<long long>(untold.size());
  // With nothing left, this case would be the same as the empty one below.
  ASSERT_GT(left, 0);
  // untold is passed by value, so the list is still whole here and can be extended below.
  EXPECT_EQ(TrainWithHistory(untold).records().back().hidden, left);

  // Adds the nodes skipped above, after which every hidden node is in the list once.
  for (int s = 0; s < data_->num_sample; ++s) {
    for (int i = 0; i < data_->samples[s]->num_node; ++i) {
      if (data_->samples[s]->nodes[i]->label_kind == 1 && s == 2 && i % 2 == 1) untold.emplace_back(s, i);
    }
  }
  const IterationRecord none = TrainWithHistory(untold).records().back();
  EXPECT_EQ(none.hidden, 0);
  // With no node left to rank, the areas are undefined and must be NaN, not 0 or 1.
  EXPECT_TRUE(std::isnan(none.auroc) && std::isnan(none.aupr));
}

}  // namespace
