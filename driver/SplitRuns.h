#ifndef LANTHIX_DRIVER_SPLITRUNS_H
#define LANTHIX_DRIVER_SPLITRUNS_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "driver/ClusterMessageExchange.h"
#include "graph/PartLead.h"
#include "graph/SplitPropagation.h"

class Cluster;
class CRFModel;
class DataSet;

// Every run of every training graph of process 0 shared out over the
// processes of the cluster, each graph cut into one part per process
// (PartitionVariables): process 0 trains as one process does, and the
// others serve the runs of their parts of every graph (ServeSplitRuns).
// Before each run process 0 tells everyone which graph runs and how, with
// the weights when they changed since the last run, so that the others'
// potentials are its own.
class SplitRuns {
 public:
  // The model's graphs, laid out and still with their factors' variables,
  // take their runs from here until this object goes (or Stop); owners:
  // every graph's owners of its variables, as PartitionSamples gives them.
  SplitRuns(Cluster* cluster, CRFModel* model, std::vector<std::vector<int32_t>> owners);
  SplitRuns(const SplitRuns&) = delete;
  SplitRuns& operator=(const SplitRuns&) = delete;
  ~SplitRuns();

  // Ends the serving of the other processes; the graphs run alone after.
  void Stop();

 private:
  class Sample;

  // Tells every process of the run to come (sample -1: none, the end).
  void Announce(int sample, const double* command);

  Cluster* cluster_;
  CRFModel* model_;
  ClusterMessageExchange exchange_;
  // Runs of graphs on several threads take their turns.
  std::mutex turn_;
  std::vector<std::unique_ptr<Sample>> samples_;
  std::vector<double> sent_weights_;
  bool weights_sent_ = false;
  bool stopped_ = false;
};

// The owners of the variables of every sample's graph cut into num_parts
// parts (PartitionVariables), for SplitRuns: the owners its graphs would
// give, computed before the model is set up, so that the partitioner's
// working memory (several times the graph's edges) comes and goes while
// the model's graphs, layouts and trainer are not yet there to stack on.
// Each graph's topology is built here for its cut and dropped after it.
std::vector<std::vector<int32_t>> PartitionSamples(const DataSet& data_set, int num_parts);

// The part of this process (rank > 0) of every sample's graph, as process
// 0 builds and sends them, serving process 0's runs until it says they are
// done, the passes of a large part on nthreads threads (-nthreads: 0 is
// every core). Of the data set only its dimensions are read: this process
// holds no sample, and of each graph its part alone.
void ServeSplitRuns(Cluster* cluster, const DataSet& dimensions, int nthreads);

#endif
