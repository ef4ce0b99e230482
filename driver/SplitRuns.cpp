#include "driver/SplitRuns.h"

#include <cstring>

#include "data/DataSet.h"
#include "data/GlobalDataSet.h"
#include "driver/Cluster.h"
#include "graph/GraphTopology.h"
#include "graph/PartServer.h"
#include "graph/VariablePartitioner.h"
#include "graph/WorkTeam.h"
#include "model/CRFModel.h"
#include "model/FactorPlan.h"
#include "model/Potentials.h"
#include "model/WeightLayout.h"

namespace {

// What process 0 tells everyone before a run: the sample (-1: the serving
// ends), whether the weights follow, and the run's command.
constexpr int kSampleWord = 0;
constexpr int kWeightsWord = 1;
constexpr int kCommandWord = 2;
constexpr int kAnnounceWords = kCommandWord + static_cast<int>(PartServer::kWords);

// The owners of the variables are computed once, by process 0, and sent to
// the others (partitioning a large graph takes seconds and hundreds of
// megabytes), for consecutive samples of at least this many variables
// together: one message for many small samples, and a large one alone, so
// that the others lay out its graph while process 0 partitions it.
constexpr long long kOwnerGroup = 1 << 16;

// Counts a sample's variables into the group under way; true where the
// group ends with it. Both sides count the same samples alike.
bool EndsGroup(int variables, bool last, long long* pending) {
  *pending += variables;
  if (*pending < kOwnerGroup && !last) return false;
  *pending = 0;
  return true;
}

// The owners of a group of samples, one after another, from process 0.
void BroadcastOwners(Cluster* cluster, std::vector<int32_t>* owners) {
  static_assert(sizeof(int32_t) == sizeof(int), "owners travel as ints");
  cluster->Broadcast(reinterpret_cast<int*>(owners->data()), static_cast<int>(owners->size()));
}

}  // namespace

// One graph's runs: its announcement, then its part 0's share of the run.
class SplitRuns::Sample final : public SplitPropagation {
 public:
  Sample(SplitRuns* runs, int index, const GraphTopology& topology, const std::vector<int32_t>& order,
         std::vector<int32_t> owners)
      : runs_(runs),
        index_(index),
        lead_(topology, order, std::move(owners), runs->cluster_->size(), &runs->exchange_) {}

  Outcome Run(PropagationKind kind, PassLimits limits, bool clamped, bool reset, MessageLayout* layout,
              WorkTeam* team) override {
    std::lock_guard<std::mutex> turn(runs_->turn_);
    double command[PartServer::kWords];
    PartServer::Encode({kind, limits, clamped, reset}, command);
    runs_->Announce(index_, command);
    const Outcome outcome = lead_.Run(kind, limits, clamped, reset, layout, team);
    runs_->exchange_.Settle();
    return outcome;
  }

 private:
  SplitRuns* runs_;
  int index_;
  PartLead lead_;
};

SplitRuns::SplitRuns(Cluster* cluster, CRFModel* model, std::vector<std::vector<int32_t>> owners)
    : cluster_(cluster), model_(model), exchange_(cluster) {
  std::vector<int32_t> group;
  long long pending = 0;
  int first = 0;
  for (int s = 0; s < model->num_sample; ++s) {
    const GraphTopology& topology = model->graphs[s].topology();
    group.insert(group.end(), owners[s].begin(), owners[s].end());
    std::vector<int32_t>().swap(owners[s]);
    if (!EndsGroup(topology.variable_count(), s + 1 == model->num_sample, &pending)) continue;
    BroadcastOwners(cluster, &group);
    auto from = group.begin();
    for (; first <= s; ++first) {
      FactorGraph* graph = &model->graphs[first];
      const std::vector<int> order = graph->PropagationOrder();
      const auto to = from + graph->topology().variable_count();
      samples_.push_back(std::make_unique<Sample>(this, first, graph->topology(),
                                                  std::vector<int32_t>(order.begin(), order.end()),
                                                  std::vector<int32_t>(from, to)));
      from = to;
      graph->SetSplit(samples_.back().get());
    }
    group.clear();
  }
}

SplitRuns::~SplitRuns() { Stop(); }

std::vector<std::vector<int32_t>> PartitionSamples(const DataSet& data_set, int num_parts) {
  // Only the topology is built, whose functions need a layout to point to.
  WeightLayout layout;
  layout.Build(data_set.num_label, data_set.num_attrib_type, data_set.num_edge_type);
  std::vector<double> weights(layout.num_param, 0.0);
  Potentials potentials;
  potentials.Init(&layout, weights.data());
  std::vector<std::vector<int32_t>> owners(data_set.num_sample);
  for (int s = 0; s < data_set.num_sample; ++s) {
    FactorPlan plan;
    plan.Make(*data_set.samples[s], true);
    GraphTopology topology;
    potentials.BuildTopology(*data_set.samples[s], plan, &topology);
    owners[s] = PartitionVariables(topology, num_parts);
  }
  return owners;
}

void SplitRuns::Stop() {
  if (stopped_) return;
  stopped_ = true;
  for (int s = 0; s < model_->num_sample; ++s) model_->graphs[s].SetSplit(nullptr);
  Announce(-1, nullptr);
}

void SplitRuns::Announce(int sample, const double* command) {
  const int n = model_->num_param();
  const bool fresh = !weights_sent_ || std::memcmp(sent_weights_.data(), model_->weights, n * sizeof(double)) != 0;
  double words[kAnnounceWords] = {};
  words[kSampleWord] = sample;
  words[kWeightsWord] = sample >= 0 && fresh ? 1.0 : 0.0;
  if (command != nullptr) std::copy(command, command + PartServer::kWords, words + kCommandWord);
  cluster_->Broadcast(words, kAnnounceWords);
  if (words[kWeightsWord] == 0.0) return;
  sent_weights_.assign(model_->weights, model_->weights + n);
  weights_sent_ = true;
  cluster_->Broadcast(sent_weights_.data(), n);
}

void ServeSplitRuns(Cluster* cluster, DataSet* data_set, GlobalDataSet* global_set, int nthreads) {
  WeightLayout layout;
  layout.Build(data_set->num_label, data_set->num_attrib_type, data_set->num_edge_type);
  std::vector<double> weights(layout.num_param, 0.0);
  Potentials potentials;
  potentials.Init(&layout, weights.data());
  std::vector<std::unique_ptr<PartServer>> parts;
  // The graphs of the group under way, until their owners come.
  std::vector<std::unique_ptr<GraphTopology>> pending;
  std::vector<int32_t> group;
  long long counted = 0;
  for (int s = 0; s < data_set->num_sample; ++s) {
    DataSample* sample = data_set->samples[s];
    FactorPlan plan;
    plan.Make(*sample, true);
    pending.push_back(std::make_unique<GraphTopology>());
    potentials.BuildTopology(*sample, plan, pending.back().get());
    // The share read lists its samples in the data set's order.
    delete sample;
    global_set->samples[s] = nullptr;
    data_set->samples[s] = nullptr;
    const int variables = pending.back()->variable_count();
    group.resize(group.size() + static_cast<size_t>(variables));
    if (!EndsGroup(variables, s + 1 == data_set->num_sample, &counted)) continue;
    BroadcastOwners(cluster, &group);
    auto from = group.begin();
    for (std::unique_ptr<GraphTopology>& topology : pending) {
      const auto to = from + topology->variable_count();
      parts.push_back(std::make_unique<PartServer>(*topology, topology->BreadthFirstOrder(),
                                                   std::vector<int32_t>(from, to), cluster->size(), cluster->rank()));
      from = to;
      // Built, the part is all that is kept of the graph.
      topology.reset();
    }
    pending.clear();
    group.clear();
  }
  ClusterMessageExchange exchange(cluster);
  // As process 0's graph of a single sample takes its threads.
  WorkTeam team(WorkTeam::Useful(WorkTeam::SizeFor(nthreads)));
  for (;;) {
    double words[kAnnounceWords];
    cluster->Broadcast(words, kAnnounceWords);
    const int sample = static_cast<int>(words[kSampleWord]);
    if (sample < 0) return;
    if (words[kWeightsWord] != 0.0) cluster->Broadcast(weights.data(), layout.num_param);
    parts[sample]->Serve(PartServer::Decode(words + kCommandWord), &exchange, &team);
    exchange.Settle();
  }
}
