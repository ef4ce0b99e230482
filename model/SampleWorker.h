#ifndef LANTHIX_MODEL_SAMPLEWORKER_H
#define LANTHIX_MODEL_SAMPLEWORKER_H

#include <vector>

#include "graph/LargeAllocation.h"
#include "graph/WorkTeam.h"
#include "model/CRFModel.h"
#include "model/Objective.h"
#include "model/ScoreSink.h"
#include "model/Scorer.h"
#include "model/TrainOptions.h"

// The work of one training sample in an evaluation: its value and gradient,
// then the scoring of its hidden nodes, with scratch of its own, so that
// several workers may work on different samples at once. With a team, a
// sample's graph shares its runs out among the team's threads.
class SampleWorker {
 public:
  // beside: cores are spare for two threads of this worker's own beside
  // its team (see Evaluate).
  SampleWorker(CRFModel* model, const TrainOptions& options, WorkTeam* team = nullptr, bool beside = false)
      : model_(model),
        options_(options),
        team_(team),
        beside_(beside),
        objective_(model->layout, model->weights, model->potentials),
        scorer_(model->potentials, options.positive_label, options.score) {}

  // Adds sample s's gradient to gradient and returns its value; its scores
  // go to scores as sample s of count. *scored: what the sink returned.
  double Evaluate(int s, int count, double* gradient, ScoreSink* scores, bool* scored) {
    const DataSample& sample = *model_->train_set->samples[s];
    FactorGraph* graph = &model_->graphs[s];
    graph->SetTeam(team_);
    // L-BFGS and Adam need the value whose gradient this is: log Z with the
    // known labels clamped minus log Z free, both Bethe estimates.
    const bool bethe_value = options_.method != Method::kGradient;
    // The three runs share the node potentials; the weights do not change
    // in between.
    const FactorPlan& plan = model_->plans[s];
    model_->potentials.NodePotentials(sample, plan, &unaries_, team_);
    const PassLimits limits{options_.nbpiter, options_.bp_tolerance};
    // With a team on the graph and two cores to spare, the scores are taken
    // first: the sort for their ranking areas, one thread's work, then runs
    // beside the objective's runs instead of holding the team up after
    // them (on a core of the team's, it would hold up every barrier), as
    // does the objective's label score. Each run starts from uniform
    // messages, so the order changes no value.
    const bool beside = beside_ && team_ != nullptr;
    if (beside) {
      scorer_.Decode(sample, unaries_, limits, graph);
      scorer_.Start(sample, s, count, *graph, scores);
    }
    // Decoded already, the sample needs its node potentials no longer than
    // the free run's start.
    // Their pages go back at once: the label score's scratch comes from
    // the heap of a thread of its own, which cannot take them up.
    const auto spent = [this, &sample] {
      ReleaseUnaries(sample);
      LargeAllocation::ReleaseFreePages();
    };
    const double f = objective_.PartiallyLabelled(sample, plan, unaries_, limits, bethe_value, graph, gradient,
                                                  beside, beside ? std::function<void()>(spent) : nullptr);
    if (beside) {
      *scored = scorer_.Finish();
    } else {
      // The node potentials are computed afresh at each evaluation: freed
      // once decoded, they leave their room to the ranking of the scores.
      scorer_.Decode(sample, unaries_, limits, graph);
      ReleaseUnaries(sample);
      *scored = scorer_.ScoreDecoded(sample, s, count, *graph, scores);
    }
    graph->SetTeam(nullptr);
    // A large sample's evaluation frees its walks' tables, the node
    // potentials and the scores' lists in between its steps.
    if (sample.num_node >= kReleaseFrom) LargeAllocation::ReleaseFreePages();
    return f;
  }

 private:
  // A large sample's node potentials, once spent; a small one's stay for
  // the next sample rather than cost it an allocation.
  void ReleaseUnaries(const DataSample& sample) {
    if (sample.num_node >= kReleaseFrom) std::vector<double>().swap(unaries_);
  }
  // Samples of this many nodes give the heap's free pages back after each
  // evaluation: a few milliseconds against seconds of propagation, where
  // the many small samples of a batch would pay it for kilobytes.
  static constexpr int kReleaseFrom = 100000;

  CRFModel* model_;
  const TrainOptions& options_;
  WorkTeam* team_;
  bool beside_;
  Objective objective_;
  Scorer scorer_;
  std::vector<double> unaries_;
};

#endif
