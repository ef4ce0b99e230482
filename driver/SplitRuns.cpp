#include "driver/SplitRuns.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "data/DataSet.h"
#include "driver/Cluster.h"
#include "graph/GraphPartCodec.h"
#include "graph/GraphTopology.h"
#include "graph/LargeAllocation.h"
#include "graph/PartServer.h"
#include "graph/VariablePartitioner.h"
#include "graph/WorkTeam.h"
#include "model/CRFModel.h"
#include "model/Potentials.h"
#include "model/WeightLayout.h"

namespace {

// What process 0 tells everyone before a run: the sample (-1: the serving
// ends), whether the weights follow, and the run's command.
constexpr int kSampleWord = 0;
constexpr int kWeightsWord = 1;
constexpr int kCommandWord = 2;
constexpr int kAnnounceWords = kCommandWord + static_cast<int>(PartServer::kWords);

// Each part is built by process 0 and sent to its process, the parts of
// consecutive samples together up to about this many bytes: one message
// for many small samples, and a large one's alone, so that its process
// lays it out while process 0 builds the next.
constexpr size_t kPartGroupBytes = size_t{1} << 22;

// The codes of a part's functions: their places in Potentials::Functions.
std::vector<int32_t> CodesOf(const GraphTopology& topology,
                             const std::unordered_map<const FactorFunction*, int32_t>& code_of) {
  std::vector<int32_t> codes;
  for (const FactorFunction* function : topology.functions()) codes.push_back(code_of.at(function));
  return codes;
}

}  // namespace

// One graph's runs: its announcement, then its part 0's share of the run.
class SplitRuns::Sample final : public SplitPropagation {
 public:
  Sample(SplitRuns* runs, int index, const GraphTopology& topology, const std::vector<int32_t>& order,
         std::vector<int32_t> owners, const PartLead::Deliver& deliver)
      : runs_(runs),
        index_(index),
        lead_(topology, order, std::move(owners), runs->cluster_->size(), &runs->exchange_, deliver) {}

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
  const int size = cluster->size();
  int count = model->num_sample;
  cluster->Broadcast(&count, 1);
  std::unordered_map<const FactorFunction*, int32_t> code_of;
  const std::vector<FactorFunction*> functions = model->potentials.Functions();
  for (size_t k = 0; k < functions.size(); ++k) code_of.emplace(functions[k], static_cast<int32_t>(k));
  // The bytes of the parts under way, by process.
  std::vector<std::vector<char>> pending(size);
  for (int s = 0; s < model->num_sample; ++s) {
    FactorGraph* graph = &model->graphs[s];
    const GraphTopology& topology = graph->topology();
    const std::vector<int> order = graph->PropagationOrder();
    const bool last = s + 1 == model->num_sample;
    const auto send = [&](int p, GraphPartition::Part&& part) {
      GraphPartCodec::Append(part, CodesOf(part.topology, code_of), &pending[p]);
      // The part goes before it is sent: its bytes are all that is kept.
      part = GraphPartition::Part();
      if (!last && pending[p].size() < kPartGroupBytes) return;
      cluster->Send(p, pending[p].data(), static_cast<long long>(pending[p].size()));
      std::vector<char>().swap(pending[p]);
    };
    samples_.push_back(std::make_unique<Sample>(this, s, topology, std::vector<int32_t>(order.begin(), order.end()),
                                                std::move(owners[s]), send));
    graph->SetSplit(samples_.back().get());
  }
  // What the building of the parts and part 0's laying out freed lies in
  // holes of the heap, resident until given back: once, after the last.
  LargeAllocation::ReleaseFreePages();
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

void ServeSplitRuns(Cluster* cluster, const DataSet& dimensions, int nthreads) {
  WeightLayout layout;
  layout.Build(dimensions.num_label, dimensions.num_attrib_type, dimensions.num_edge_type);
  std::vector<double> weights(layout.num_param, 0.0);
  Potentials potentials;
  potentials.Init(&layout, weights.data());
  const std::vector<FactorFunction*> functions = potentials.Functions();
  GraphPartCodec::Frame frame;
  frame.part = cluster->rank();
  frame.num_parts = cluster->size();
  frame.num_label = dimensions.num_label;
  frame.functions = &functions;
  int count = 0;
  cluster->Broadcast(&count, 1);
  std::vector<std::unique_ptr<PartServer>> parts;
  std::vector<char> bytes;
  size_t offset = 0;
  for (int s = 0; s < count; ++s) {
    if (offset == bytes.size()) {
      cluster->Receive(0, &bytes);
      offset = 0;
    }
    GraphPartition::Part part;
    if (!GraphPartCodec::Take(bytes.data(), bytes.size(), &offset, frame, &part)) {
      // Process 0 goes on to the runs, which this process cannot serve.
      std::fprintf(stderr, "process %d: the part of sample %d received from process 0 is damaged\n", cluster->rank(),
                   s);
      cluster->Abort(1);
    }
    // The bytes go once their last part is out: the part is all that is
    // kept. The next sample's part then comes in a message of its own.
    if (offset == bytes.size()) {
      std::vector<char>().swap(bytes);
      offset = 0;
    }
    parts.push_back(std::make_unique<PartServer>(std::move(part)));
  }
  // What each server freed once laid out (the ids, the order, the links)
  // lies in holes of the heap, resident until given back.
  LargeAllocation::ReleaseFreePages();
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
