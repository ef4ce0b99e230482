#ifndef LANTHIX_MODEL_SCORER_H
#define LANTHIX_MODEL_SCORER_H

#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "data/DataSample.h"
#include "graph/FactorGraph.h"
#include "model/Potentials.h"
#include "model/ScoreSink.h"
#include "model/TrainOptions.h"

// Scores a sample's hidden nodes by max-product decoding with the known
// labels clamped: each hidden node by its normalised belief of the positive
// class (label id 1 unless told otherwise), with the ranking metrics of
// those scores.
class Scorer {
 public:
  explicit Scorer(const Potentials& potentials, int positive_label = 1, ScoreBy score = ScoreBy::kMaxProduct)
      : potentials_(potentials), positive_(positive_label), score_by_(score) {}
  Scorer(const Scorer&) = delete;
  Scorer& operator=(const Scorer&) = delete;
  ~Scorer() { JoinAreas(); }

  // Decodes the sample in graph (built for it) from its node potentials
  // unaries, runs within limits, and hands the scores to sink as sample
  // index of count. Returns what the sink returns.
  bool ScoreHiddenNodes(const DataSample& sample, const std::vector<double>& unaries, PassLimits limits, int index,
                        int count, FactorGraph* graph, ScoreSink* sink);
  // The same in steps, for a caller with other work between them. Decode
  // reads the node potentials and leaves the scores in the graph; then
  // either ScoreDecoded hands them to sink at once, or Start takes them out
  // of the graph, which is then free for other runs, and has their ranking
  // areas (a sort of every hidden node) taken on a thread of their own
  // until Finish, which hands everything to sink. Both return what the
  // sink returns.
  void Decode(const DataSample& sample, const std::vector<double>& unaries, PassLimits limits,
              FactorGraph* graph) const;
  bool ScoreDecoded(const DataSample& sample, int index, int count, const FactorGraph& graph, ScoreSink* sink);
  void Start(const DataSample& sample, int index, int count, const FactorGraph& graph, ScoreSink* sink);
  bool Finish();

 private:
  // The scores of the decoded graph, into score_, result_ and ranked_.
  void TakeScores(const DataSample& sample, int index, int count, const FactorGraph& graph, ScoreSink* sink);
  // The areas of ranked_ into result_, its list then freed.
  void TakeAreas();
  void JoinAreas();
  static constexpr size_t kFreeScoresFrom = size_t{1} << 16;

  const Potentials& potentials_;
  int positive_;
  ScoreBy score_by_;
  std::vector<double> score_;
  std::vector<double> belief_;  // every variable's beliefs, label by label
  // Between Decode and Finish: what goes to the sink.
  ScoreSink* sink_ = nullptr;
  SampleScores result_;
  bool areas_ = false;
  // The hidden nodes, in node order until TakeAreas ranks them.
  std::vector<uint32_t> ranked_;
  unsigned int positives_ = 0;
  std::thread areas_job_;
  std::exception_ptr areas_failure_;
};

#endif
