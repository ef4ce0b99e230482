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
  const long long most = 1 + size / RangeReader::kMinRange;
  const long long ranges = std::min<long long>(static_cast<long long>(readers) * procs, most);
  plan.ranges = static_cast<int>(ranges / procs);
  plan.size = size;
  return plan;
}

ReadLimits Limits(const Config& config) { return {config.max_line}; }

// A worker's first message: whether every one of its ranges read; when
// they did, a message per range follows, its part, in range order.
std::vector<char> Status(bool read) {
  const int value = read ? 1 : 0;
  std::vector<char> bytes(4);
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

bool ReadStatus(const std::vector<char>& bytes) {
  int value = 0;
  if (bytes.size() == 4) std::memcpy(&value, bytes.data(), 4);
  return value == 1;
}

// One whole part, and nothing after it.
bool TakeWhole(const std::vector<char>& bytes, RangeReader::Part* part) {
  size_t offset = 0;
  return PartCodec::Take(bytes.data(), bytes.size(), &offset, part) && offset == bytes.size();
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
    bool own = false;
    std::thread reading([&] {
      own = RangeReader::ReadParts(config.trainfile, config.hasvalue, limits, cuts, 0, per, parts.data());
    });
    // Meanwhile the workers' parts come in, each decoded on a thread of its
    // own as soon as it is here, while the next one travels.
    const size_t count = parts.size();
    std::vector<std::vector<char>> sent(count);
    std::vector<char> taken(count, 0);
    std::vector<std::thread> team;
    bool all_sent = true;
    for (int p = 1; p < procs; ++p) {
      std::vector<char> status;
      cluster->Receive(p, &status);
      if (!ReadStatus(status)) {
        all_sent = false;
        continue;
      }
      for (size_t k = static_cast<size_t>(p) * per; k < static_cast<size_t>(p + 1) * per; ++k) {
        cluster->Receive(p, &sent[k]);
        team.emplace_back([&, k] {
          taken[k] = TakeWhole(sent[k], &parts[k]) ? 1 : 0;
          std::vector<char>().swap(sent[k]);
        });
      }
    }
    reading.join();
    for (std::thread& thread : team) thread.join();
    read = own && all_sent &&
           std::all_of(taken.begin() + per, taken.end(), [](char ok) { return ok != 0; }) &&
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
  const ReadLimits limits = Limits(config);
  std::vector<std::vector<char>> bytes(static_cast<size_t>(per));
  // A process that sees another file (or none) under the name reads
  // nothing: process 0 then reads the file alone.
  bool read = RegularSize(config.trainfile) == plan.size;
  if (read) {
    const LargeBlocksMapped mapped;
    std::vector<char> ok(bytes.size(), 0);
    std::vector<std::thread> team;
    // Each range is coded on the thread that read it, and freed.
    for (int k = 0; k < per; ++k) {
      team.emplace_back([&, k] {
        const size_t range = static_cast<size_t>(cluster->rank() * per + k);
        RangeReader::Part part;
        if (!RangeReader::ReadPart(config.trainfile, config.hasvalue, limits, cuts[range], cuts[range + 1], &part)) {
          return;
        }
        PartCodec::Append(part, &bytes[static_cast<size_t>(k)]);
        ok[static_cast<size_t>(k)] = 1;
      });
    }
    for (std::thread& thread : team) thread.join();
    read = std::all_of(ok.begin(), ok.end(), [](char done) { return done != 0; });
  }
  const std::vector<char> status = Status(read);
  cluster->Send(0, status.data(), static_cast<long long>(status.size()));
  if (!read) return;
  for (std::vector<char>& part : bytes) {
    cluster->Send(0, part.data(), static_cast<long long>(part.size()));
    std::vector<char>().swap(part);
  }
}
