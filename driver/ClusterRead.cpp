#include "driver/ClusterRead.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/GlobalDataSet.h"
#include "data/LargeBlocksMapped.h"
#include "data/PartCodec.h"
#include "data/RangeReader.h"
#include "driver/Cluster.h"
#include "driver/Config.h"
#include "driver/ShareCut.h"

namespace {

// What process 0 tells every process before the reading: the ranges each
// reads (0: process 0 reads the file alone), on how many threads, and the
// file's size and time of change, which every process cuts and checks
// alike. A process on another machine may see another file under the name:
// one of another size or time reads nothing.
struct Stamp {
  long long size = 0;
  long long seconds = 0;
  long long nanoseconds = 0;
  bool operator==(const Stamp& o) const {
    return size == o.size && seconds == o.seconds && nanoseconds == o.nanoseconds;
  }
  bool operator!=(const Stamp& o) const { return !(*this == o); }
};

struct Plan {
  int ranges = 0;
  int threads = 0;
  int thin = 0;  // the workers send their parts thin (PartCodec::AppendThin)
  Stamp file;
};

// A value of 0 .. 2^62 - 1 as two ints of 31 bits, for the cluster's int
// broadcast (anything else travels as 0).
void Split(long long value, int* high, int* low) {
  const unsigned long long bits = value >= 0 && value < (1LL << 62) ? static_cast<unsigned long long>(value) : 0;
  *high = static_cast<int>(bits >> 31);
  *low = static_cast<int>(bits & 0x7fffffff);
}
long long Unsplit(int high, int low) {
  return static_cast<long long>(static_cast<unsigned long long>(static_cast<unsigned>(high) & 0x7fffffff) << 31 |
                                (static_cast<unsigned>(low) & 0x7fffffff));
}

void Share(Cluster* cluster, Plan* plan) {
  int values[9] = {plan->ranges, plan->threads};
  Split(plan->file.size, &values[2], &values[3]);
  Split(plan->file.seconds, &values[4], &values[5]);
  Split(plan->file.nanoseconds, &values[6], &values[7]);
  values[8] = plan->thin;
  cluster->Broadcast(values, 9);
  plan->ranges = values[0];
  plan->threads = values[1];
  plan->thin = values[8];
  plan->file.size = Unsplit(values[2], values[3]);
  plan->file.seconds = Unsplit(values[4], values[5]);
  plan->file.nanoseconds = Unsplit(values[6], values[7]);
}

// Ranges per reading thread: a worker sends each range as soon as it is
// read, and process 0 decodes it while the next ones are read, so that
// little of the sending and decoding is left once the last range is read.
constexpr int kRangesPerThread = 4;

// The size and time of change of the regular file at path; size -1 for
// anything else.
Stamp StampOf(const std::string& path) {
  struct stat st;
  Stamp stamp;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    stamp.size = -1;
    return stamp;
  }
  stamp.size = static_cast<long long>(st.st_size);
  stamp.seconds = static_cast<long long>(st.st_mtim.tv_sec);
  stamp.nanoseconds = static_cast<long long>(st.st_mtim.tv_nsec);
  return stamp;
}

// kRangesPerThread ranges per reading thread of every process, fewer when
// the file would leave a range below RangeReader's least; none when that
// leaves a process none, or the file is not regular (a pipe is read once,
// by process 0).
Plan PlanFor(const std::string& path, int readers, int procs) {
  Plan plan;
  const Stamp file = StampOf(path);
  const long long size = file.size;
  if (size < 0) return plan;
  const long long most = 1 + size / RangeReader::kMinRange;
  const long long ranges = std::min<long long>(static_cast<long long>(readers) * kRangesPerThread * procs, most);
  plan.ranges = static_cast<int>(ranges / procs);
  plan.threads = std::min(readers, plan.ranges);
  plan.file = file;
  return plan;
}

// Reads ranges first to first + count - 1 of cuts on threads threads,
// range k on thread k % threads, each thread its ranges in order; after
// each range, done(k, part, read) on its thread. Once a range fails to
// read, the later ones are not read (read false).
template <typename Done>
void ReadRanges(const Config& config, const std::vector<long long>& cuts, int first, int count, int threads,
                RangeReader::Part* parts, const Done& done) {
  std::atomic<bool> failed{false};
  std::vector<std::thread> team;
  for (int t = 0; t < threads; ++t) {
    team.emplace_back([&, t] {
      for (int k = t; k < count; k += threads) {
        const size_t range = static_cast<size_t>(first + k);
        const bool read = !failed && RangeReader::ReadPart(config.trainfile, config.hasvalue, {config.max_line},
                                                           cuts[range], cuts[range + 1], &parts[k]);
        if (!read) failed = true;
        done(k, &parts[k], read);
      }
    });
  }
  for (std::thread& thread : team) thread.join();
}

ReadLimits Limits(const Config& config) { return {config.max_line}; }

// One whole part, and nothing after it; with thin, in thin form.
bool TakeWhole(const std::vector<char>& bytes, RangeReader::Part* part, PartCodec::Thin* thin) {
  size_t offset = 0;
  const bool taken = thin != nullptr ? PartCodec::TakeThin(bytes.data(), bytes.size(), &offset, part, thin)
                                     : PartCodec::Take(bytes.data(), bytes.size(), &offset, part);
  return taken && offset == bytes.size();
}

// The cost a thin part gives of the sample at origin; -1 for one it does
// not (a joined one, or a piece that came whole).
long long ThinCost(const std::vector<PartCodec::Thin>& thin, const RangeReader::Origin& origin) {
  if (origin.part < 0 || static_cast<size_t>(origin.part) >= thin.size()) return -1;
  const std::vector<long long>& costs = thin[static_cast<size_t>(origin.part)].costs;
  return static_cast<size_t>(origin.piece) < costs.size() ? costs[static_cast<size_t>(origin.piece)] : -1;
}

// Thin parts leave the workers' samples where they were read, unless
// process 0 reads every sample: the checkpoints' fingerprint does.
bool ThinFor(const Config& config) { return !config.checkpoint_given && !config.resume_given; }


}  // namespace

bool ClusterRead::Lead(Cluster* cluster, const Config& config, int readers, bool go, GlobalDataSet* global_set,
                       Joined* joined) {
  const ReadLimits limits = Limits(config);
  if (cluster == nullptr || cluster->size() == 1) {
    return go && global_set->LoadData(config.trainfile, config.hasvalue, limits, readers);
  }
  const int procs = cluster->size();
  Plan plan;
  if (go) plan = PlanFor(config.trainfile, readers, procs);
  plan.thin = joined != nullptr && ThinFor(config) ? 1 : 0;
  Share(cluster, &plan);
  if (!go) return false;
  if (plan.ranges == 0) return global_set->LoadData(config.trainfile, config.hasvalue, limits, readers);

  const int per = plan.ranges;
  const std::vector<long long> cuts = RangeReader::Cuts(plan.file.size, per * procs);
  std::vector<RangeReader::Part> parts(static_cast<size_t>(per) * procs);
  std::vector<char> taken(parts.size(), 0);
  std::vector<PartCodec::Thin> thin(plan.thin != 0 ? parts.size() : 0);
  bool read = false;
  {
    const LargeBlocksMapped mapped;
    std::thread reading([&] {
      ReadRanges(config, cuts, 0, per, plan.threads, parts.data(),
                 [&](int k, RangeReader::Part* part, bool ok) {
                   // Summarised meanwhile, as the workers summarise theirs.
                   if (ok && !thin.empty()) thin[static_cast<size_t>(k)] = PartCodec::ThinOf(*part);
                   taken[static_cast<size_t>(k)] = ok ? 1 : 0;
                 });
    });
    // Meanwhile the workers' ranges come in, the k-th of every worker in
    // turn, as they read them at about the same pace; each is decoded on a
    // thread of its own while the next travels.
    std::vector<std::vector<char>> sent(parts.size());
    std::vector<std::thread> team;
    for (int k = 0; k < per; ++k) {
      for (int p = 1; p < procs; ++p) {
        const size_t slot = static_cast<size_t>(p) * per + k;
        cluster->Receive(p, &sent[slot]);
        team.emplace_back([&, slot] {
          taken[slot] = TakeWhole(sent[slot], &parts[slot], thin.empty() ? nullptr : &thin[slot]) ? 1 : 0;
          std::vector<char>().swap(sent[slot]);
        });
      }
    }
    reading.join();
    for (std::thread& thread : team) thread.join();
    read = std::all_of(taken.begin(), taken.end(), [](char ok) { return ok != 0; }) &&
           global_set->JoinParts(&parts, limits, readers, joined != nullptr ? &joined->record : nullptr);
  }
  // The workers learn whether their parts are still of use.
  int done = read ? 1 : 0;
  cluster->Broadcast(&done, 1);
  if (read && joined != nullptr) {
    joined->done = true;
    joined->parts_per_process = per;
    joined->thin = !thin.empty();
    if (joined->thin) Summarise(*global_set, thin, joined);
  }
  if (read) return true;
  // The one-pass reader tells the first fault in file order.
  parts.clear();
  return global_set->LoadData(config.trainfile, config.hasvalue, limits, 1);
}

bool ClusterRead::Help(Cluster* cluster, const Config& config, std::vector<RangeReader::Part>* kept,
                       bool* thin) {
  Plan plan;
  Share(cluster, &plan);
  if (thin != nullptr) *thin = plan.thin != 0 && kept != nullptr;
  if (plan.ranges == 0) return false;
  const int per = plan.ranges;
  const std::vector<long long> cuts = RangeReader::Cuts(plan.file.size, per * cluster->size());
  // A range that does not read goes as no bytes, which process 0 takes for
  // a failure; so do all of them from a process that sees another file (or
  // none) under the name. Process 0 then reads the file alone.
  std::vector<std::vector<char>> bytes(static_cast<size_t>(per));
  std::vector<char> ready(bytes.size(), 0);
  std::mutex mutex;
  std::condition_variable coded;
  const LargeBlocksMapped mapped;
  std::vector<RangeReader::Part> parts(static_cast<size_t>(per));
  std::thread reading([&] {
    if (StampOf(config.trainfile) != plan.file) {
      std::lock_guard<std::mutex> lock(mutex);
      std::fill(ready.begin(), ready.end(), 1);
      coded.notify_all();
      return;
    }
    ReadRanges(config, cuts, cluster->rank() * per, per, plan.threads, parts.data(),
               [&](int k, RangeReader::Part* part, bool read) {
                 std::vector<char> part_bytes;
                 if (read && plan.thin != 0 && kept != nullptr) {
                   PartCodec::AppendThin(*part, &part_bytes);
                 } else if (read) {
                   PartCodec::Append(*part, &part_bytes);
                 }
                 if (kept == nullptr) {
                   for (DataSample* piece : part->pieces) delete piece;
                   std::vector<DataSample*>().swap(part->pieces);
                 }
                 std::lock_guard<std::mutex> lock(mutex);
                 bytes[static_cast<size_t>(k)].swap(part_bytes);
                 ready[static_cast<size_t>(k)] = 1;
                 coded.notify_all();
               });
  });
  for (size_t k = 0; k < bytes.size(); ++k) {
    std::vector<char> part_bytes;
    {
      std::unique_lock<std::mutex> lock(mutex);
      coded.wait(lock, [&] { return ready[k] != 0; });
      part_bytes.swap(bytes[k]);
    }
    cluster->Send(0, part_bytes.data(), static_cast<long long>(part_bytes.size()));
  }
  reading.join();
  int done = 0;
  cluster->Broadcast(&done, 1);
  if (done != 0 && kept != nullptr) kept->swap(parts);
  return done != 0;
}

void ClusterRead::Summarise(const GlobalDataSet& set, const std::vector<PartCodec::Thin>& thin, Joined* joined) {
  // The samples left to walk, and the costs of the others.
  std::vector<DataSample*> walked(set.samples);
  joined->costs.resize(set.samples.size());
  for (size_t s = 0; s < set.samples.size(); ++s) {
    const long long cost = ThinCost(thin, joined->record.origins[s]);
    if (cost >= 0) walked[s] = nullptr;
    joined->costs[s] = cost >= 0 || set.samples[s] == nullptr ? cost : SampleCost(*set.samples[s]);
  }
  joined->summary = SetSummary::Of(walked, set.num_label);
  for (size_t k = 0; k < thin.size(); ++k) {
    joined->summary.Add(thin[k].summary, joined->record.maps[k].labels);
  }
}

bool ClusterRead::Fetch(Cluster* cluster, const std::vector<int>& share, const Joined& joined,
                        GlobalDataSet* global_set) {
  if (!joined.thin) return true;
  const int procs = cluster->size();
  const int per = joined.parts_per_process;
  // Per worker, the samples asked for, and as (part, piece) of its own.
  std::vector<std::vector<int>> wanted(static_cast<size_t>(procs));
  std::vector<std::vector<int>> asked(static_cast<size_t>(procs));
  int q = 0;
  for (int s = 0; s < static_cast<int>(global_set->samples.size()); ++s) {
    while (s >= share[static_cast<size_t>(q) + 1]) ++q;
    if (global_set->samples[static_cast<size_t>(s)] != nullptr) continue;
    const RangeReader::Origin& origin = joined.record.origins[static_cast<size_t>(s)];
    const int p = origin.part / per;
    if (origin.part < 0 || p == q) continue;
    wanted[static_cast<size_t>(p)].push_back(s);
    asked[static_cast<size_t>(p)].push_back(origin.part - p * per);
    asked[static_cast<size_t>(p)].push_back(origin.piece);
  }
  bool fetched = true;
  for (int p = 1; p < procs; ++p) {
    const std::vector<int>& request = asked[static_cast<size_t>(p)];
    cluster->Send(p, reinterpret_cast<const char*>(request.data()), 4 * static_cast<long long>(request.size()));
    std::vector<char> reply;
    cluster->Receive(p, &reply);
    size_t offset = 0;
    for (size_t k = 0; k < wanted[static_cast<size_t>(p)].size(); ++k) {
      const RangeReader::IdMaps& maps = joined.record.maps[static_cast<size_t>(p * per + request[2 * k])];
      const PartCodec::Sizes sizes{static_cast<int>(maps.labels.size()), static_cast<int>(maps.attribs.size()),
                                   static_cast<int>(maps.edge_types.size())};
      DataSample* sample = fetched ? PartCodec::TakeWholePiece(reply.data(), reply.size(), &offset, sizes) : nullptr;
      if (sample == nullptr) {
        fetched = false;
        continue;
      }
      RangeReader::Renumber(maps, sample);
      global_set->samples[static_cast<size_t>(wanted[static_cast<size_t>(p)][k])] = sample;
    }
    fetched = fetched && offset == reply.size();
  }
  return fetched;
}

void ClusterRead::Lend(Cluster* cluster, const std::vector<RangeReader::Part>& kept) {
  std::vector<char> request;
  cluster->Receive(0, &request);
  // A request that names no piece of kept gets no bytes, which process 0
  // takes for a damaged reply.
  std::vector<char> reply;
  const size_t pairs = request.size() % 8 == 0 ? request.size() / 8 : 0;
  bool ok = pairs * 8 == request.size();
  for (size_t k = 0; k < pairs && ok; ++k) {
    int part = 0, piece = 0;
    std::memcpy(&part, request.data() + 8 * k, 4);
    std::memcpy(&piece, request.data() + 8 * k + 4, 4);
    ok = part >= 0 && part < static_cast<int>(kept.size()) && piece >= 0 &&
         piece < static_cast<int>(kept[static_cast<size_t>(part)].pieces.size()) &&
         kept[static_cast<size_t>(part)].pieces[static_cast<size_t>(piece)] != nullptr;
    if (ok) PartCodec::AppendPiece(*kept[static_cast<size_t>(part)].pieces[static_cast<size_t>(piece)], &reply);
  }
  if (!ok) reply.clear();
  cluster->Send(0, reply.data(), static_cast<long long>(reply.size()));
}
