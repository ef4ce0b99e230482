#include "model/Scorer.h"

#include <limits>
#include <utility>

#include "model/ClampedDecoder.h"
#include "model/Metrics.h"

namespace {

size_t HiddenCount(const DataSample& sample) {
  size_t count = 0;
  for (const DataNode* node : sample.nodes) count += node->label_kind != 0 ? 1 : 0;
  return count;
}

}  // namespace

bool Scorer::ScoreHiddenNodes(const DataSample& sample, const std::vector<double>& unaries, PassLimits limits,
                              int index, int count, FactorGraph* graph, ScoreSink* sink) {
  Decode(sample, unaries, limits, graph);
  return ScoreDecoded(sample, index, count, *graph, sink);
}

void Scorer::Decode(const DataSample& sample, const std::vector<double>& unaries, PassLimits limits,
                    FactorGraph* graph) const {
  ClampedDecoder::Decode(potentials_, sample, unaries, limits, score_by_, graph);
}

bool Scorer::ScoreDecoded(const DataSample& sample, int index, int count, const FactorGraph& graph,
                          ScoreSink* sink) {
  TakeScores(sample, index, count, graph, sink);
  TakeAreas();
  return Finish();
}

void Scorer::Start(const DataSample& sample, int index, int count, const FactorGraph& graph, ScoreSink* sink) {
  TakeScores(sample, index, count, graph, sink);
  if (areas_) areas_job_ = std::thread([this] {
      try {
        TakeAreas();
      } catch (...) {
        areas_failure_ = std::current_exception();
      }
    });
}

bool Scorer::Finish() {
  JoinAreas();
  if (areas_failure_) std::rethrow_exception(std::exchange(areas_failure_, nullptr));
  const bool taken = sink_->Scored(result_);
  // The sink keeps what it needs: until the next sample, the scores of a
  // large one would only take room from the propagation and its walks (a
  // small one's stay, rather than cost the next an allocation).
  if (score_.capacity() >= kFreeScoresFrom) std::vector<double>().swap(score_);
  return taken;
}

void Scorer::JoinAreas() {
  if (areas_job_.joinable()) areas_job_.join();
}

namespace {

// The ranked nodes as the metrics read them: (score, truth) of each in turn.
struct RankedView {
  const std::vector<uint32_t>* order;
  const std::vector<double>* score;
  const DataSample* sample;
  int positive;
  size_t size() const { return order->size(); }
  std::pair<float, int> operator[](size_t k) const {
    const uint32_t i = (*order)[k];
    return {static_cast<float>((*score)[i]), sample->nodes[i]->label == positive ? 1 : 0};
  }
};

}  // namespace

void Scorer::TakeAreas() {
  if (!areas_) return;
  // The scores are ranked by node number, not as (score, truth) pairs of
  // their own: half the room, on a large sample, at the moment the
  // objective's runs begin.
  SortIndicesForRanking(&ranked_, [this](uint32_t i) { return static_cast<float>(score_[i]); });
  const RankedView view{&ranked_, &score_, result_.sample, positive_};
  result_.auroc = AurocOf(view);
  result_.aupr = AuprcOf(view, positives_);
  result_.positive = positive_;
  std::vector<uint32_t>().swap(ranked_);
}

void Scorer::TakeScores(const DataSample& sample, int index, int count, const FactorGraph& graph,
                        ScoreSink* sink) {
  JoinAreas();
  const int L = graph.label_count();
  const int n = sample.num_node;
  // A sink that takes the scores alone gets the positive label's beliefs,
  // straight into score_, and no array of every label's.
  const bool beliefs = L > 1 && (sink->NeedsBeliefs() || positive_ < 0 || positive_ >= L);
  if (beliefs) {
    ClampedDecoder::AllBeliefs(graph, score_by_, &belief_);
    score_.assign(n, 0.0);
  } else if (L > 1) {
    std::vector<double>().swap(belief_);
    ClampedDecoder::AllBeliefsOf(graph, score_by_, positive_, &score_);
  } else {
    score_.assign(n, 0.0);
  }

  // With a single label the positive class cannot occur, so every hidden
  // node scores 0. The metrics count truth 1 as positive, everything else
  // as negative.
  areas_ = sink->NeedsAreas();
  ranked_.clear();
  // Room for the hidden nodes alone: on a large sample this list is the
  // largest block scoring adds, and most nodes may be known.
  if (areas_) ranked_.reserve(HiddenCount(sample));
  positives_ = 0;
  for (int i = 0; i < n; ++i) {
    const DataNode* node = sample.nodes[i];
    if (node->label_kind == 0) {
      score_[i] = 0.0;
      continue;
    }
    const double score = beliefs ? belief_[static_cast<size_t>(i) * L + positive_] : score_[i];
    score_[i] = score;
    if (!areas_) continue;
    ranked_.push_back(static_cast<uint32_t>(i));
    if (node->label == positive_) ++positives_;
  }
  sink_ = sink;
  result_ = SampleScores();
  result_.index = index;
  result_.count = count;
  result_.num_label = L;
  result_.sample = &sample;
  result_.score = &score_;
  result_.belief = beliefs ? &belief_ : nullptr;
  result_.auroc = result_.aupr = std::numeric_limits<double>::quiet_NaN();
}
