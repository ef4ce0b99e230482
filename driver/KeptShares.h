#ifndef LANTHIX_DRIVER_KEPTSHARES_H
#define LANTHIX_DRIVER_KEPTSHARES_H

#include <thread>
#include <vector>

#include "data/RangeReader.h"
#include "driver/ShareCut.h"

class DataSample;
class DataSet;
class GlobalDataSet;

// The shares of a run whose workers kept the pieces they read (see
// ClusterRead): a worker's samples were read where they are to be trained,
// so rather than every sample of its share, worker q gets the maps that
// turn its parts' ids into the joined ones, which of its pieces are the
// samples of its share, in order, and only those samples it does not hold
// whole (cut across ranges, or read by another process). The shares are
// CutShares' own, sample for sample.
//
// Worker q's message, ints in the job buffer's packing (ShareRecord.h):
// the count of q's parts and for each its three maps (labels, attributes,
// edge types: a length, then the joined ids); the share's sample count and
// per sample the (part, piece) of q's that it is, or (-1, -1) for the next
// sample sent; then the samples sent, as WriteShare writes them.
class KeptShares {
 public:
  // Samples freed on a thread of their own, while the run goes on: giving
  // back the workers' samples costs process 0 longer than sending their
  // shares. Waits for the thread when destroyed.
  class Freeing {
   public:
    Freeing() = default;
    Freeing(const Freeing&) = delete;
    Freeing& operator=(const Freeing&) = delete;
    ~Freeing();
    void Start(std::vector<DataSample*> samples);

   private:
    std::thread thread_;
  };

  // Process 0: as CutShares, for a set joined with record from
  // parts_per_process parts of each process in rank order, into the shares
  // that start at share (ShareStarts': one start per process, then the
  // sample count). The samples of the workers' shares are freed, by
  // freeing when given, and those they lack handed to sink.
  static DataSet* Cut(GlobalDataSet* global_set, const RangeReader::Record& record, int parts_per_process,
                      const std::vector<int>& share, const ShareSink& sink, Freeing* freeing = nullptr);
  // A worker: its share from process 0's message and the parts it read,
  // in their own ids, taking the pieces it uses out of them and freeing
  // the rest. The samples go into global_set (empty before), which owns
  // them. Null when the message does not fit the parts (global_set is
  // then empty). threads: how many may renumber the pieces at once.
  static DataSet* Build(const char* message, long long length, std::vector<RangeReader::Part>* parts,
                        GlobalDataSet* global_set, int threads = 1);
};

#endif
