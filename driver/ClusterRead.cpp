#include "driver/ClusterRead.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "data/GlobalDataSet.h"
#include "data/LargeBlocksMapped.h"
#include "data/PartCodec.h"
#include "data/RangeReader.h"
#include "driver/Cluster.h"
#include "driver/Config.h"

namespace {

// What process 0 tells every process before the reading: the ranges each
// reads (0: process 0 reads the file alone) and the file's size, in two
// halves of 31 bits, which every process cuts alike.
struct Plan {
  int ranges = 0;
  long long size = 0;
};

void Share(Cluster* cluster, Plan* plan) {
  int values[3] = {plan->ranges, static_cast<int>(plan->size >> 31), static_cast<int>(plan->size & 0x7fffffff)};
  cluster->Broadcast(values, 3);
  plan->ranges = values[0];
  plan->size = static_cast<long long>(values[1]) << 31 | values[2];
}

// The size of the regular file at path, or -1.
long long RegularSize(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

// Ranges per process: readers each, fewer when the file would leave a
// range below RangeReader's least; 0 when that leaves a process none, or
// the file is not regular (a pipe is read once, by process 0).
Plan PlanFor(const std::string& path, int readers, int procs) {
  Plan plan;
  const long long size = RegularSize(path);
  if (size < 0) return plan;
  const long long ranges = std::min<long long>(static_cast<long long>(readers) * procs, 1 + size / RangeReader::kMinRange);
  plan.ranges = static_cast<int>(ranges / procs);
  plan.size = size;
  return plan;
}

ReadLimits Limits(const Config& config) { return {config.max_line}; }

// Frees the pieces of a part sent on, before the next one is coded.
void Empty(RangeReader::Part* part) {
  for (DataSample* piece : part->pieces) delete piece;
  std::vector<DataSample*>().swap(part->pieces);
}

// A worker's message: 1 and its parts in range order, or 0 alone when
// some range did not read.
bool TakeParts(const std::vector<char>& bytes, int count, RangeReader::Part* parts) {
  int read = 0;
  if (bytes.size() < 4) return false;
  std::memcpy(&read, bytes.data(), 4);
  size_t offset = 4;
  bool ok = read == 1;
  for (int k = 0; k < count && ok; ++k) ok = PartCodec::Take(bytes.data(), bytes.size(), &offset, parts + k);
  return ok && offset == bytes.size();
}

}  // namespace

bool ClusterRead::Lead(Cluster* cluster, const Config& config, int readers, bool go, GlobalDataSet* global_set) {
  const ReadLimits limits = Limits(config);
  if (cluster == nullptr || cluster->size() == 1) {
    return go && global_set->LoadData(config.trainfile, config.hasvalue, limits, readers);
  }
  const int procs = cluster->size();
  Plan plan;
  if (go) plan = PlanFor(config.trainfile, readers, procs);
  Share(cluster, &plan);
  if (!go) return false;
  if (plan.ranges == 0) return global_set->LoadData(config.trainfile, config.hasvalue, limits, readers);

  const int per = plan.ranges;
  const std::vector<long long> cuts = RangeReader::Cuts(plan.size, per * procs);
  std::vector<RangeReader::Part> parts(static_cast<size_t>(per) * procs);
  bool read = false;
  {
    const LargeBlocksMapped mapped;
    read = RangeReader::ReadParts(config.trainfile, config.hasvalue, limits, cuts, 0, per, parts.data());
    std::vector<std::vector<char>> sent(static_cast<size_t>(procs));
    for (int p = 1; p < procs; ++p) cluster->Receive(p, &sent[static_cast<size_t>(p)]);
    // Each worker's parts are decoded on a thread of their own.
    std::vector<char> taken(static_cast<size_t>(procs), 1);
    std::vector<std::thread> team;
    for (int p = 1; p < procs; ++p) {
      team.emplace_back([&, p] {
        std::vector<char>& bytes = sent[static_cast<size_t>(p)];
        taken[static_cast<size_t>(p)] = TakeParts(bytes, per, parts.data() + static_cast<size_t>(p) * per) ? 1 : 0;
        std::vector<char>().swap(bytes);
      });
    }
    for (std::thread& thread : team) thread.join();
    read = read && std::all_of(taken.begin(), taken.end(), [](char ok) { return ok != 0; }) &&
           global_set->JoinParts(&parts, limits, readers);
  }
  if (read) return true;
  // The one-pass reader tells the first fault in file order.
  parts.clear();
  return global_set->LoadData(config.trainfile, config.hasvalue, limits, 1);
}

void ClusterRead::Help(Cluster* cluster, const Config& config) {
  Plan plan;
  Share(cluster, &plan);
  if (plan.ranges == 0) return;
  const int per = plan.ranges;
  const std::vector<long long> cuts = RangeReader::Cuts(plan.size, per * cluster->size());
  std::vector<char> bytes(4, 0);
  {
    const LargeBlocksMapped mapped;
    std::vector<RangeReader::Part> parts(static_cast<size_t>(per));
    // A process that sees another file (or none) under the name reads
    // nothing: process 0 then reads the file alone.
    const bool read = RegularSize(config.trainfile) == plan.size &&
                     RangeReader::ReadParts(config.trainfile, config.hasvalue, Limits(config), cuts,
                                            cluster->rank() * per, per, parts.data());
    if (read) {
      const int one = 1;
      std::memcpy(bytes.data(), &one, 4);
      for (RangeReader::Part& part : parts) {
        PartCodec::Append(part, &bytes);
        Empty(&part);
      }
    }
  }
  cluster->Send(0, bytes.data(), static_cast<long long>(bytes.size()));
}
