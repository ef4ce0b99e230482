#include "model/Scorer.h"

#include <algorithm>
#include <utility>

#include "model/Metrics.h"

double Scorer::PositiveBelief(const FactorGraph& graph, int i) {
  belief_.resize(graph.num_label);
  graph.Beliefs(i, belief_.data());
  return belief_[1];
}

bool Scorer::ScoreHiddenNodes(const DataSample& sample, const std::vector<double>& phi, int nbpiter,
                              int index, int count, FactorGraph* graph, ScoreSink* sink) {
  const int L = graph->num_label;
  const int n = sample.num_node;
  graph->ClearDataForMaxSum();
  graph->SetConditioned(true);
  potentials_.SetUnaries(phi, graph);
  graph->MaxSumPropagation(nbpiter);

  // Label id 1 is the positive class; with a single label it cannot occur,
  // so every hidden node scores 0.
  score_.assign(n, 0.0);
  std::vector<std::pair<float, int>> scored;
  scored.reserve(n);
  unsigned int num_positive = 0;
  for (int i = 0; i < n; ++i) {
    const DataNode* node = sample.nodes[i];
    if (node->label_kind == 0) continue;
    const double score = L > 1 ? PositiveBelief(*graph, i) : 0.0;
    score_[i] = score;
    scored.emplace_back(static_cast<float>(score), node->label);
    if (node->label == 1) ++num_positive;
  }
  // A NaN score breaks the ordering the sort relies on (and can send it
  // past the ends), so NaN scores are set apart at the end first.
  auto nan_begin = std::partition(scored.begin(), scored.end(),
                                  [](const std::pair<float, int>& item) { return item.first == item.first; });
  std::sort(scored.begin(), nan_begin, paircomparator);
  SampleScores result;
  result.index = index;
  result.count = count;
  result.num_label = L;
  result.sample = &sample;
  result.score = &score_;
  result.auroc = auroc(scored);
  result.aupr = auprc(std::move(scored), num_positive);
  return sink->Scored(result);
}
