#include "data/AtomicFile.h"
#include "driver/Cluster.h"
#include "driver/Config.h"
#include "driver/Estimate.h"

int main(int argc, char* argv[]) {
  AtomicFile::RemoveTemporariesOnSignal();
  Cluster cluster;
  if (!cluster.Start(&argc, &argv)) return 1;
  Config config;
  if (!config.LoadConfig(argc, argv)) {
    // Every process sees the same command line; one usage text is enough.
    if (cluster.rank() == 0) Config::ShowUsage();
    return 2;
  }
  if (cluster.rank() == 0) config.WarnAboutValues(stderr);
  config.proc_id = cluster.rank();
  config.num_procs = cluster.size();
  return Estimate(&config, &cluster);
}
