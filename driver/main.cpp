#include <cstdio>
#include <new>
#include <stdexcept>

#include "data/AtomicFile.h"
#include "driver/Cluster.h"
#include "driver/CommandLine.h"
#include "driver/CoreCheck.h"
#include "driver/Config.h"
#include "driver/Estimate.h"
#include "driver/Predict.h"
#include "driver/StandardOutput.h"

namespace {

int Run(int argc, char* argv[], Cluster* cluster) {
  Config config;
  if (!command_line::ParseCommandLine(argc, argv, &config)) {
    // Every process sees the same command line; one message is enough. It
    // goes with the reason to standard error, apart from a run's output.
    if (cluster->rank() == 0) command_line::ShowUsage(config, stderr);
    return 2;
  }
  cluster->SetTimeout(config.mpitimeout);
  if (config.task == "-help" || config.task == "--version") {
    if (cluster->rank() == 0) (config.task == "-help" ? command_line::ShowHelp : command_line::ShowVersion)(stdout);
    return 0;
  }
  if (cluster->rank() == 0) config.WarnAboutValues(stderr);
  config.proc_id = cluster->rank();
  config.num_procs = cluster->size();
  if (config.task == "-pred") {
    // Prediction is one process's work; the others of a group have none.
    if (cluster->rank() != 0) return 0;
    WarnAboutFewCores(config.nthreads, 0, 1, stderr);
    return Predict(config);
  }
  WarnAboutFewCores(config.nthreads, cluster->rank(), cluster->size(), stderr);
  return Estimate(&config, cluster);
}

}  // namespace

int main(int argc, char* argv[]) {
  AtomicFile::RemoveTemporariesOnSignal();
  Cluster cluster;
  if (!cluster.Start(&argc, &argv)) return 1;
  try {
    const int status = Run(argc, argv, &cluster);
    // Standard output may hold the end of a run that printed without flushing.
    return status == 0 && !FlushStandardOutput() ? 1 : status;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "lanthix: out of memory\n");
  } catch (const std::length_error&) {
    // A container asked for more elements than it can address.
    std::fprintf(stderr, "lanthix: out of memory\n");
  }
  cluster.Abort(1);
  return 1;
}
