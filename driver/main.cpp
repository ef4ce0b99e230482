#include <cstdio>
#include <new>
#include <stdexcept>

#include "driver/Cluster.h"
#include "driver/Config.h"
#include "driver/Estimate.h"

namespace {

int Run(int argc, char* argv[], Cluster* cluster) {
  Config config;
  if (!config.LoadConfig(argc, argv)) {
    // Every process sees the same command line; one usage text is enough.
    if (cluster->rank() == 0) Config::ShowUsage();
    return 2;
  }
  config.proc_id = cluster->rank();
  config.num_procs = cluster->size();
  return Estimate(&config, cluster);
}

}  // namespace

int main(int argc, char* argv[]) {
  Cluster cluster;
  if (!cluster.Start(&argc, &argv)) return 1;
  try {
    return Run(argc, argv, &cluster);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "lanthix: out of memory\n");
  } catch (const std::length_error&) {
    // A container asked for more elements than it can address.
    std::fprintf(stderr, "lanthix: out of memory\n");
  }
  cluster.Abort(1);
  return 1;
}
