#ifndef LANTHIX_DRIVER_CLUSTERREAD_H
#define LANTHIX_DRIVER_CLUSTERREAD_H

#include <vector>

#include "data/PartCodec.h"
#include "data/RangeReader.h"
#include "data/SetSummary.h"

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
  // How process 0 joined the processes' ranges, for workers that keep the
  // pieces they read (see KeptShares.h).
  struct Joined {
    bool done = false;          // every range read, and joined
    int parts_per_process = 0;  // process p read parts p * this to (p + 1) * this - 1
    RangeReader::Record record;
    // Thin: process 0 holds the samples of its own ranges and those joined
    // across ranges; the slots of the others are null, their workers hold
    // them. Then also what the checks read, and every sample's cost.
    bool thin = false;
    SetSummary summary;
    std::vector<long long> costs;
  };

  // Process 0: reads the training file into global_set (empty before),
  // with readers threads, and with the other processes when cluster has
  // several (which call Help meanwhile). With go false nothing is read,
  // the others are let go and the result is false. With joined, also how
  // the ranges were joined.
  static bool Lead(Cluster* cluster, const Config& config, int readers, bool go, GlobalDataSet* global_set,
                   Joined* joined = nullptr);
  // Every other process: reads the ranges process 0 gives it, if any, and
  // sends them to it. True when process 0 joined them; the parts read then
  // stay in kept, when given, in the ids of their own dictionaries.
  // thin, when given: whether process 0 joined them thin (see Joined).
  static bool Help(Cluster* cluster, const Config& config, std::vector<RangeReader::Part>* kept = nullptr,
                   bool* thin = nullptr);

  // After a thin join (joined's record filled): the summary of set, from
  // its samples and the thin parts' (per part: empty for a part that came
  // whole), and every sample's cost, into joined. A sample that is a piece
  // of a part whose thin form gives its cost (left out, or a part held here
  // summarised by PartCodec::ThinOf) is not walked again.
  static void Summarise(const GlobalDataSet& set, const std::vector<PartCodec::Thin>& thin, Joined* joined);

  // Process 0, after a thin join, with every process (which call Lend):
  // fetches from the workers the samples that one share needs and another
  // process read (share: ShareStarts' starts), into their slots of
  // global_set, in the joined ids. False when a reply is damaged; every
  // process has then taken part all the same. A join that was not thin
  // needs nothing.
  static bool Fetch(Cluster* cluster, const std::vector<int>& share, const Joined& joined,
                    GlobalDataSet* global_set);
  // A worker after a thin join: sends process 0 the pieces of kept that it
  // asks for (in their own ids).
  static void Lend(Cluster* cluster, const std::vector<RangeReader::Part>& kept);
};

#endif
