#ifndef LANTHIX_MODEL_CRFMODEL_H
#define LANTHIX_MODEL_CRFMODEL_H

#include <vector>

#include "data/DataSet.h"
#include "graph/FactorGraph.h"
#include "model/FactorPlan.h"
#include "model/Potentials.h"
#include "model/WeightLayout.h"

// The model and its parts, owned in one place: the weight layout, the one
// weight vector shared by all samples, the potentials that read it in
// place, and one factor graph per training sample. Training (Trainer) and
// scoring (Scorer) work on these parts.
class CRFModel {
 public:
  DataSet* train_set = nullptr;  // not owned
  int num_sample = 0;
  WeightLayout layout;
  double* weights = nullptr;     // owned, layout.num_param; allocated once, changed in place
  FactorGraph* graphs = nullptr;  // owned, one per training sample
  std::vector<FactorPlan> plans;  // each sample's factors, as its graph was built
  Potentials potentials;

  CRFModel() = default;
  CRFModel(const CRFModel&) = delete;
  CRFModel& operator=(const CRFModel&) = delete;
  ~CRFModel() { Clean(); }

  // Lays out the weights for the data set's sizes (all 0.0), builds the
  // potentials and one graph per sample.
  void InitTrain(DataSet* train_set_in);
  int num_param() const { return layout.num_param; }
  // Frees the edge lists of the training samples whose graphs hold their
  // edges as they are (DataSample::ReleaseEdges): training, scoring and
  // decoding then read them from the graphs. Codes their attribute values
  // too, where they repeat enough (DataSample::CodeValues), keeps their
  // attribute ids in 16 bits where they fit (DataSample::NarrowIds), and
  // frees the copies of their factors' variables of the graphs of
  // kReleaseVariablesFrom nodes or more, which the layouts hold too
  // (FactorGraph::ReleaseFactorVariables). For a caller that is done with
  // the samples' edge lists and plain values otherwise.
  void CompactSamples();
  static constexpr int kReleaseVariablesFrom = 100000;

  // Releases everything the model owns; safe to call more than once.
  void Clean();
};

#endif
