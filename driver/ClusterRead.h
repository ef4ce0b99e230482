#ifndef LANTHIX_DRIVER_CLUSTERREAD_H
#define LANTHIX_DRIVER_CLUSTERREAD_H

class Cluster;
class GlobalDataSet;
class Config;

// The training file read by every process of a run at once: with several
// processes and a regular file large enough for ranges, the file is cut
// into line-aligned byte ranges, a few for each reading thread of each
// process, each process reads its own on its threads, and the workers send
// each range as they have read it to process 0, which joins every range in
// file order into exactly the set one process reads. Whenever that fails (a fault in any
// range, a worker that sees another file, a damaged transfer) process 0
// reads the file from start to end as one process does, so that the
// messages on bad input are the one-pass reader's own. Nothing here goes
// to stderr.
class ClusterRead {
 public:
  // Process 0: reads the training file into global_set (empty before),
  // with readers threads, and with the other processes when cluster has
  // several (which call Help meanwhile). With go false nothing is read,
  // the others are let go and the result is false.
  static bool Lead(Cluster* cluster, const Config& config, int readers, bool go, GlobalDataSet* global_set);
  // Every other process: reads the ranges process 0 gives it, if any, and
  // sends them to it.
  static void Help(Cluster* cluster, const Config& config);
};

#endif
