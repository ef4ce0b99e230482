#ifndef LANTHIX_PYTHON_FITTEDMODEL_H
#define LANTHIX_PYTHON_FITTEDMODEL_H

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/Config.h"
#include "model/ModelArchive.h"
#include "model/TrainingHistory.h"
#include "python/ArrayGraphs.h"

// A file that cannot be read or written; raised as OSError.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A model as the Python module holds it: the content of its model file
// (the same as lanthix -est -modelfile writes, and -pred reads), and after
// fit the training graphs and the record of the training. Training and
// prediction go through the core's own calls in the order the program
// makes them, so the same options and graphs give the same weights and
// beliefs to the bit. No call touches Python: the module lets other
// threads run meanwhile.
class FittedModel {
 public:
  // Trains on graphs (finished training graphs, kept) under
  // config, as lanthix -est does on the file written from them:
  // cross-validation first when config.cv asks for it. verbose: the
  // progress lines and the cross-validation table are printed, else
  // dropped. The warnings about config's values go to *warnings. Throws
  // std::invalid_argument for data the options cannot train on, and
  // std::runtime_error when training fails.
  static std::unique_ptr<FittedModel> Fit(Config config, std::shared_ptr<ArrayGraphs> graphs, bool verbose,
                                          std::string* warnings);
  // Reads a model file: FileError when it cannot be read, and
  // std::invalid_argument ("PATH:LINE: what") when it is not a model file.
  static std::unique_ptr<FittedModel> Load(const std::string& path);
  // Writes the model file, atomically; FileError on failure.
  void Save(const std::string& path) const;

  // The beliefs of every node of graphs (made for this model), node after
  // node, graph after graph, archive().num_label each, into beliefs, and
  // the predicted label ids into predicted, as lanthix -pred decodes them
  // with the model file's passes and scoring. nthreads: those of each
  // large graph (0: every core). Throws std::runtime_error for beliefs
  // that are not finite numbers.
  void Predict(const ArrayGraphs& graphs, int nthreads, double* beliefs, int* predicted) const;
  // The same for the training graphs, as -scorefile gives them (a model
  // loaded from its file has none: std::invalid_argument).
  void PredictTraining(int nthreads, double* beliefs, int* predicted) const;

  const ModelArchive& archive() const { return archive_; }
  // The training graphs, null for a model loaded from its file.
  const ArrayGraphs* training() const { return training_.get(); }
  const std::vector<IterationRecord>& history() const { return history_; }
  const TrainingEnd& end() const { return end_; }

 private:
  void Decode(const std::vector<DataSample*>& samples, int nthreads, double* beliefs, int* predicted) const;

  ModelArchive archive_;
  std::shared_ptr<ArrayGraphs> training_;
  std::vector<IterationRecord> history_;
  TrainingEnd end_;
};

#endif
