#include "model/CRFModel.h"

void CRFModel::InitTrain(DataSet* train_set_in) {
  Clean();
  train_set = train_set_in;
  num_sample = train_set->num_sample;
  layout.Build(train_set->num_label, train_set->num_attrib_type, train_set->num_edge_type);
  weights = new double[layout.num_param];
  for (int i = 0; i < layout.num_param; ++i) weights[i] = 0.0;
  potentials.Init(&layout, weights);
  graphs = new FactorGraph[num_sample];
  plans.assign(num_sample, FactorPlan());
  for (int s = 0; s < num_sample; ++s) {
    plans[s].Make(*train_set->samples[s], true);
    potentials.BuildGraph(*train_set->samples[s], plans[s], &graphs[s]);
  }
}

void CRFModel::CompactSamples() {
  for (int s = 0; s < num_sample; ++s) {
    DataSample* sample = train_set->samples[s];
    if (plans[s].plain()) sample->ReleaseEdges();
    sample->CodeValues();
    sample->NarrowIds();
    // A small graph keeps its factors' variables: they cost it little, and
    // reading the labels of its edges through them is faster than through
    // the layout, for the many small samples of a batch.
    if (graphs[s].node_count() >= kReleaseVariablesFrom) graphs[s].ReleaseFactorVariables();
  }
}

void CRFModel::Clean() {
  // The graphs point to the potentials' functions, which read the weights.
  delete[] graphs;
  graphs = nullptr;
  plans.clear();
  potentials.DropFunctions();
  delete[] weights;
  weights = nullptr;
}
