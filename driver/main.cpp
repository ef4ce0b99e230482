#include "driver/Cluster.h"
#include "driver/Config.h"
#include "driver/Estimate.h"
#include "driver/Predict.h"

int main(int argc, char* argv[]) {
  Cluster cluster;
  if (!cluster.Start(&argc, &argv)) return 1;
  Config config;
  if (!config.LoadConfig(argc, argv)) {
    // Every process sees the same command line; one usage text is enough.
    if (cluster.rank() == 0) Config::ShowUsage();
    return 2;
  }
  config.proc_id = cluster.rank();
  config.num_procs = cluster.size();
  if (config.task == "-pred") {
    // Prediction is one process's work; the others of a group have none.
    return cluster.rank() == 0 ? Predict(config) : 0;
  }
  return Estimate(&config, &cluster);
}
