/*
 * Trains, loads, saves and applies a model through the core's calls. Fit checks the graphs,
 * settles the config, trains on a single share and then fills the archive; Load fills the same
 * archive from a file. Both ways of predicting end in Decode, which rebuilds the weight layout
 * from the archive and copies each graph's results into the caller's arrays. Messages of the core
 * are captured around these calls, to become the text of an exception or to be dropped.
 */
#include "python/FittedModel.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "data/DataSet.h"
#include "data/TextFile.h"
#include "driver/ConsoleProgress.h"
#include "driver/CrossValidationChoice.h"
#include "driver/ShareCut.h"
#include "driver/TrainedArchive.h"
#include "graph/WorkTeam.h"
#include "model/BatchPredictor.h"
#include "model/CRFModel.h"
#include "model/Trainer.h"
#include "model/WeightLayout.h"
#include "python/CapturedMessages.h"

namespace {

// What training needs of the data, as the program checks a training file.
void CheckTrainable(const GlobalDataSet& data) {
  if (data.samples.empty()) throw std::invalid_argument("X: no graph to train on");
  bool known = false;
  // One node with label_kind 0 anywhere in the set is enough; graphs without one may stand beside
  // it.
  for (const DataSample* sample : data.samples) {
    for (const DataNode* node : sample->nodes) known = known || node->label_kind == 0;
  }
  if (!known) throw std::invalid_argument("y: every node is hidden, so no label is taught");
  const int L = data.num_label, A = data.num_attrib_type, E = data.num_edge_type;
  // Held as long long, since an int could never compare greater than INT_MAX.
  const long long size = WeightLayout::LayoutSize(L, A, E);
  if (size > INT_MAX) {
    throw std::invalid_argument(std::to_string(L) + " labels, " + std::to_string(A) + " attributes and " +
                                std::to_string(E) + " edge types need " + std::to_string(size) +
                                " weights, more than " + std::to_string(INT_MAX));
  }
}

// what and iteration are read only when not_finite is set; any other failure gets the plain text.
std::string Failure(const TrainingEnd& end) {
  if (!end.not_finite) return "training failed";
  const char* name = end.what == NotFiniteValue::kValue      ? "log-likelihood"
                     : end.what == NotFiniteValue::kGradient ? "gradient of the log-likelihood"
                                                             : "norm of the gradient";
  return "training stopped at iteration " + std::to_string(end.iteration) + ": the " + name +
         " is not a finite number";
}

// Each prediction's beliefs and labels into the arrays, node after node.
class ArraySink final : public PredictionSink {
 public:
  // Both pointers are cursors: a graph of 3 nodes and 2 labels moves beliefs_ by 6 and predicted_
  // by 3. So predictions must arrive in graph order, and the arrays must have room for all graphs
  // together.
  ArraySink(double* beliefs, int* predicted) : beliefs_(beliefs), predicted_(predicted) {}
  bool Predicted(const SamplePrediction& prediction) override {
    const size_t n = prediction.predicted.size();
    std::memcpy(beliefs_, prediction.belief.data(), prediction.belief.size() * sizeof(double));
    std::memcpy(predicted_, prediction.predicted.data(), n * sizeof(int));
    beliefs_ += prediction.belief.size();
    predicted_ += n;
    return true;
  }

 private:
  double* beliefs_;
  int* predicted_;
};

}  // namespace

std::unique_ptr<FittedModel> FittedModel::Fit(Config config, std::shared_ptr<ArrayGraphs> graphs, bool verbose,
                                              std::string* warnings) {
  if (!graphs->finished() || graphs->model() != nullptr) throw std::logic_error("fit takes finished training graphs");
  GlobalDataSet& data = graphs->data();
  CheckTrainable(data);
  if (!config.positive.empty()) {
    // config is Fit's own copy, so the id found here stays out of the caller's options. A negative
    // id means the name is not in the dictionary.
    config.positive_label = data.label_dict.GetIdConst(config.positive);
    if (config.positive_label < 0) {
      throw std::invalid_argument("positive=" + config.positive + ": no label of y has that name");
    }
  }
  {
    // This capture ends with its block, before the next one starts, and the values are checked
    // before cross-validation gets its pointer to config.
    CapturedMessages warned;
    config.WarnAboutValues(warned.stream());
    *warnings = warned.Text();
  }
  // Lives to the end of the function, so messages the core writes on this thread during training
  // are dropped; a failed training gets its text from Failure instead.
  CapturedMessages dropped;
  // Works on config in place, so the training options, the thread count and the archive below are
  // all taken after it.
  if (config.cv > 0) ChooseByCrossValidation(&config, data, verbose ? stderr : dropped.stream());
  // Declared before model, so the set is destroyed after the model that was initialised on it.
  const std::unique_ptr<DataSet> set(CutShares(&data, 1));
  const auto model = std::make_unique<CRFModel>();
  model->InitTrain(set.get());
  ConsoleProgress console;
  // With several threads the areas are computed beside (see TrainingHistory).
  TrainingHistory history(config.positive_label, graphs->untold(), verbose ? &console : nullptr, nullptr,
                          WorkTeam::SizeFor(config.nthreads) > 1);
  bool trained = false;
  {
    Trainer trainer(model.get(), config.GetTrainOptions());
    trained = trainer.Train(&history, &history);
  }
  auto fitted = std::make_unique<FittedModel>();
  fitted->history_ = history.records();
  fitted->end_ = history.end();
  // Thrown only after end_ is filled, since Failure reads it; the half-filled model is destroyed
  // with the exception.
  if (!trained) throw std::runtime_error(Failure(fitted->end_));
  fitted->archive_ = TrainedArchive(config, *model, data);
  // data refers to the ArrayGraphs object, not to this pointer, so moving the pointer leaves the
  // graphs where they are and only hands over the share in their ownership.
  fitted->training_ = std::move(graphs);
  return fitted;
}

std::unique_ptr<FittedModel> FittedModel::Load(const std::string& path) {
  std::string text;
  {
    CapturedMessages messages;
    // The text is copied into the exception before unwinding destroys messages and its buffer.
    if (!ReadTextFile(path, &text)) throw FileError(messages.Text());
  }
  auto fitted = std::make_unique<FittedModel>();
  CapturedMessages messages;
  if (!fitted->archive_.Parse(path, text)) throw std::invalid_argument(messages.Text());
  return fitted;
}

void FittedModel::Save(const std::string& path) const {
  CapturedMessages messages;
  if (!archive_.Save(path)) throw FileError(messages.Text());
}

// The model is recognised by its archive's address, so graphs built for a second load of the same
// file are refused too. beliefs needs num_label entries per node, predicted one.
void FittedModel::Predict(const ArrayGraphs& graphs, int nthreads, double* beliefs, int* predicted) const {
  // Graphs made for another model's dictionaries would read weights it lacks.
  if (!graphs.finished() || graphs.model() != &archive_) throw std::logic_error("graphs made for another model");
  Decode(graphs.data().samples, nthreads, beliefs, predicted);
}

void FittedModel::PredictTraining(int nthreads, double* beliefs, int* predicted) const {
  if (training_ == nullptr) throw std::invalid_argument("X: a loaded model has no training graphs; give X and edges");
  Decode(training_->data().samples, nthreads, beliefs, predicted);
}

void FittedModel::Decode(const std::vector<DataSample*>& samples, int nthreads, double* beliefs,
                         int* predicted) const {
  // The layout is not stored in the archive as such; the same three counts that sized the weights
  // in training give it again.
  WeightLayout layout;
  layout.Build(archive_.num_label, archive_.num_attrib_type, archive_.num_edge_type);
  // The potentials read the weights, never write them.
  std::vector<double> weights = archive_.weights;
  Potentials potentials;
  // Init gets the copy's data, because archive_ is const in this method and its own data() would
  // point to const.
  potentials.Init(&layout, weights.data());
  ArraySink sink(beliefs, predicted);
  // The passes and the scoring come from the archive, while the tolerance is the default of
  // TrainOptions.
  BatchPredictor predictor(potentials, archive_.score, {archive_.nbpiter, TrainOptions{}.bp_tolerance}, nthreads);
  // The sink may have filled part of the arrays by now, so their content must not be used after
  // the throw.
  if (predictor.Run(samples, nullptr, &sink) == BatchPredictor::Outcome::kUnsound) {
    throw std::runtime_error("graph " + std::to_string(predictor.unsound_sample()) + ", node " +
                             std::to_string(predictor.unsound_node()) +
                             ": its beliefs are not finite numbers (its potentials or messages leave the range "
                             "of a double)");
  }
}
