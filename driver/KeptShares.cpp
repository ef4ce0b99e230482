/*
 * Hands each worker its share as a plan over the pieces it already holds, plus the samples it
 * lacks. On process 0, Cut writes one message per worker, gives up the workers' samples and
 * returns its own share. On a worker, Build parses the plan, checks it against the parts, then
 * assembles the share from kept pieces and sent samples in plan order. Both sides must agree on
 * the plan's layout, which AppendMap and ReadPlan mirror.
 */
#include "driver/KeptShares.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "data/DataSample.h"
#include "data/DataSet.h"
#include "data/GlobalDataSet.h"
#include "data/TaskSpread.h"
#include "driver/ShareRecord.h"

namespace {

// The length goes first so that the reader can size the map: {4, 7} is written as 2, 4, 7.
void AppendMap(const std::vector<int>& map, std::vector<int>* plan) {
  plan->push_back(static_cast<int>(map.size()));
  plan->insert(plan->end(), map.begin(), map.end());
}

// Reads ints from a message of known length; once a read would pass the
// end, every later one gives 0 and ok turns false.
class Ints {
 public:
  Ints(const char* bytes, long long length) : bytes_(bytes), length_(length) {}

  bool ok = true;

  int Next() {
    // ok never turns true again, so a failed read stops all later ones. With 6 bytes left, one int
    // is read and the next call gives 0.
    if (length_ - offset_ < 4) ok = false;
    return ok ? ReadInt(bytes_, offset_) : 0;
  }
  // A length of ints that the rest can hold.
  int Length() {
    const int n = Next();
    // Checked before the caller resizes by it, so a damaged length cannot ask for more entries
    // than the message has ints. With 12 bytes left, 3 passes and 4 fails. Dividing the rest
    // avoids overflow in n * 4.
    if (n < 0 || n > (length_ - offset_) / 4) ok = false;
    return ok ? n : 0;
  }
  long long offset() const { return offset_; }

 private:
  const char* bytes_;
  long long length_;
  long long offset_ = 0;
};

// A worker's view of its plan: part numbers in samples count from its own first part and index
// maps.
struct Plan {
  std::vector<RangeReader::IdMaps> maps;
  std::vector<RangeReader::Origin> samples;
  long long rest = 0;  // where the samples sent begin
};

// The plan at the head of a message, its maps checked against the parts'
// dictionaries once the counts are known.
bool ReadPlan(const char* message, long long length, Plan* plan) {
  Ints in(message, length);
  const int parts = in.Length();
  plan->maps.resize(static_cast<size_t>(parts));
  for (RangeReader::IdMaps& maps : plan->maps) {
    for (std::vector<int>* map : {&maps.labels, &maps.attribs, &maps.edge_types}) {
      map->resize(static_cast<size_t>(in.Length()));
      for (int& id : *map) id = in.Next();
    }
  }
  const int count = in.Length();
  plan->samples.resize(static_cast<size_t>(count));
  for (RangeReader::Origin& origin : plan->samples) {
    origin.part = in.Next();
    origin.piece = in.Next();
  }
  plan->rest = in.offset();
  // Failures are tested once here: after one, the lengths and ids read as 0, so the loops above
  // still end.
  return in.ok;
}

// The map needs exactly one joined id per dictionary entry, each below the joined count.
bool Inside(const std::vector<int>& map, int size, int limit) {
  return static_cast<int>(map.size()) == size &&
         std::all_of(map.begin(), map.end(), [limit](int id) { return id >= 0 && id < limit; });
}

bool MapsFit(const Plan& plan, const std::vector<RangeReader::Part>& parts, const GlobalDataSet& counts) {
  if (plan.maps.size() != parts.size()) return false;
  for (size_t k = 0; k < parts.size(); ++k) {
    const RangeReader::IdMaps& maps = plan.maps[k];
    const RangeReader::Part& part = parts[k];
    if (!Inside(maps.labels, part.labels.GetSize(), counts.num_label) ||
        !Inside(maps.attribs, part.attribs.GetSize(), counts.num_attrib_type) ||
        !Inside(maps.edge_types, part.edge_types.GetSize(), counts.num_edge_type)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Destroying a thread that is still joinable would end the program.
KeptShares::Freeing::~Freeing() {
  if (thread_.joinable()) thread_.join();
}

void KeptShares::Freeing::Start(std::vector<DataSample*> samples) {
  // Assigning over a joinable thread would also terminate, so a second Start waits for the first
  // batch.
  if (thread_.joinable()) thread_.join();
  thread_ = std::thread([held = std::move(samples)] {
    for (DataSample* sample : held) delete sample;
  });
}

DataSet* KeptShares::Cut(GlobalDataSet* global_set, const RangeReader::Record& record, int parts_per_process,
                         const std::vector<int>& share, const ShareSink& sink, Freeing* freeing) {
  const int num_procs = static_cast<int>(share.size()) - 1;
  const int per = parts_per_process;
  // The samples the workers hold too are freed once every message is on
  // its way.
  std::vector<DataSample*> held;
  // Process 0 needs no message, so the workers start at 1.
  for (int q = 1; q < num_procs; ++q) {
    std::vector<int> plan;
    plan.push_back(per);
    // Parts are numbered across processes in rank order: with per = 2, process 1 has parts 2 and
    // 3.
    for (int k = q * per; k < (q + 1) * per; ++k) {
      const RangeReader::IdMaps& maps = record.maps[static_cast<size_t>(k)];
      AppendMap(maps.labels, &plan);
      AppendMap(maps.attribs, &plan);
      AppendMap(maps.edge_types, &plan);
    }
    plan.push_back(share[q + 1] - share[q]);
    // Takes the samples that travel, and frees them once sent.
    GlobalDataSet sent;
    sent.num_label = global_set->num_label;
    sent.num_attrib_type = global_set->num_attrib_type;
    sent.num_edge_type = global_set->num_edge_type;
    for (int s = share[q]; s < share[q + 1]; ++s) {
      const RangeReader::Origin& origin = record.origins[static_cast<size_t>(s)];
      // A reference to the slot itself, so that setting it to null below takes the sample from
      // global_set and leaves it one owner.
      DataSample*& sample = global_set->samples[static_cast<size_t>(s)];
      // The division gives the process that read the part. With per = 2, part 5 belongs to process
      // 2, which knows it as part 5 - 2 * 2 = 1.
      if (origin.part >= 0 && origin.part / per == q) {
        plan.push_back(origin.part - q * per);
        plan.push_back(origin.piece);
        held.push_back(sample);
      } else {
        plan.push_back(-1);
        plan.push_back(-1);
        sent.samples.push_back(sample);
      }
      sample = nullptr;
    }
    const int n = static_cast<int>(sent.samples.size());
    long long size = 4 * static_cast<long long>(plan.size()) + GetSupplementSize(&sent, 0, n) + 16;
    for (DataSample* sample : sent.samples) {
      // Done for every travelling sample before its size is added and before WriteShare packs it.
      sample->RefreshCounts();
      size += sample->GetSize();
    }
    std::vector<char> buffer(static_cast<size_t>(size));
    long long offset = 0;
    for (const int value : plan) WriteInt(buffer.data(), offset, value);
    offset += WriteShare(buffer.data() + offset, &sent, 0, n);
    // The length passed is what was written, not the size reserved. The buffer dies with this
    // iteration, so the sink must be done with the bytes, or have copied them, when it returns.
    if (sink) sink(q, buffer.data(), offset);
  }
  if (freeing != nullptr) {
    freeing->Start(std::move(held));
  } else {
    for (DataSample* sample : held) delete sample;
  }
  return OwnShare(global_set, share[1]);
}

// Pieces move out of parts one by one, and global_set is filled only after every check has passed,
// so a refused message leaves it untouched.
DataSet* KeptShares::Build(const char* message, long long length, std::vector<RangeReader::Part>* parts,
                           GlobalDataSet* global_set, int threads) {
  Plan plan;
  GlobalDataSet sent;
  DataSet* sent_set = nullptr;
  if (ReadPlan(message, length, &plan)) sent_set = ReadShare(message + plan.rest, length - plan.rest, &sent);
  const bool read = sent_set != nullptr;
  // Only the wrapper goes; the samples remain in sent and are used below.
  delete sent_set;
  if (!read || !MapsFit(plan, *parts, sent)) return nullptr;
  // Every piece is used once at most, and every sample sent once.
  std::vector<DataSample*> samples;
  size_t next_sent = 0;
  bool fits = true;
  for (const RangeReader::Origin& origin : plan.samples) {
    // Sent samples carry no index: each (-1, -1) takes the next one, so their order must be that
    // of the plan. One marker too many falls through and is refused.
    if (origin.part == -1 && origin.piece == -1 && next_sent < sent.samples.size()) {
      samples.push_back(sent.samples[next_sent++]);
      continue;
    }
    const bool named = origin.part >= 0 && origin.part < static_cast<int>(parts->size()) && origin.piece >= 0;
    std::vector<DataSample*>* pieces = named ? &(*parts)[static_cast<size_t>(origin.part)].pieces : nullptr;
    if (pieces == nullptr || origin.piece >= static_cast<int>(pieces->size()) ||
        (*pieces)[static_cast<size_t>(origin.piece)] == nullptr) {
      fits = false;
      break;
    }
    // The slot is cleared once its piece is taken, so a plan that names the piece twice meets a
    // null and fails, and parts no longer holds it.
    samples.push_back((*pieces)[static_cast<size_t>(origin.piece)]);
    (*pieces)[static_cast<size_t>(origin.piece)] = nullptr;
  }
  // The pieces taken get the joined ids.
  SpreadTasks(plan.samples.size(), threads, [&](size_t s) {
    const RangeReader::Origin& origin = plan.samples[s];
    // Sent samples already carry joined ids and are skipped. Each task changes only its own
    // sample, as no piece is taken twice, so the threads need no lock.
    if (!fits || s >= samples.size() || origin.part < 0) return;
    RangeReader::Renumber(plan.maps[static_cast<size_t>(origin.part)], samples[s]);
    samples[s]->RefreshCounts();
  });
  // The samples sent now belong to samples (or are freed below).
  sent.samples.erase(sent.samples.begin(), sent.samples.begin() + static_cast<long>(next_sent));
  // Only now may the parts go: the loop above took the pieces it needs out of them.
  parts->clear();
  // Sent samples left over mean that the plan and the share disagree. The ones already taken are
  // deleted here, since nothing else holds them.
  if (!fits || !sent.samples.empty()) {
    for (DataSample* sample : samples) delete sample;
    return nullptr;
  }
  global_set->samples = std::move(samples);
  global_set->num_label = sent.num_label;
  global_set->num_attrib_type = sent.num_attrib_type;
  global_set->num_edge_type = sent.num_edge_type;
  DataSet* data_set = new DataSet();
  data_set->num_sample = static_cast<int>(global_set->samples.size());
  data_set->num_label = global_set->num_label;
  data_set->num_attrib_type = global_set->num_attrib_type;
  data_set->num_edge_type = global_set->num_edge_type;
  // Copies the pointers, so global_set must outlive the returned set.
  data_set->samples = global_set->samples;
  return data_set;
}
