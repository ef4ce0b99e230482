#ifndef LANTHIX_GRAPH_BELIEFPROPAGATION_H
#define LANTHIX_GRAPH_BELIEFPROPAGATION_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "graph/ClaimedRanges.h"
#include "graph/GraphTopology.h"
#include "graph/MessageLayout.h"
#include "graph/NodeSteps.h"
#include "graph/TeamPass.h"
#include "graph/WorkTeam.h"

enum class PropagationKind { kSumProduct, kMaxProduct };

// How long a run goes on: at most max_passes passes, and none after the
// first that changes no message entry by tolerance or more.
struct PassLimits {
  int max_passes;
  double tolerance;
};

class SplitPropagation;

// Loopy belief propagation on a topology: it owns the messages, unaries
// and marginals, laid out in propagation order (MessageLayout), runs the
// passes over them on the caller's thread or shared by a team (TeamPass),
// and counts the runs. Each run starts from what the last one left unless
// ResetToUniform is called in between.
class BeliefPropagation {
 public:
  // The topology must outlive this object; its factors may grow between
  // runs, and the arrays follow at the next run.
  explicit BeliefPropagation(const GraphTopology* topology) : topology_(topology) {}
  BeliefPropagation(const BeliefPropagation&) = delete;
  BeliefPropagation& operator=(const BeliefPropagation&) = delete;

  // For a topology just prepared: the arrays in id order and every count at
  // zero; no pass runs before SetOrder.
  void Prepare();
  // The order of the passes (every node id once): the arrays are laid out
  // anew in it, every message, unary and marginal keeping its value.
  void SetOrder(const std::vector<int32_t>& order);
  bool ordered() const { return ordered_; }
  // Threads for the passes, marginals and factor tables of a graph large
  // enough to share out (null: the caller's thread alone); the results are
  // the same to the bit either way. Not owned: it must outlive the runs.
  void SetTeam(WorkTeam* team);
  // Runs whose passes are done by split instead (null: here); the counts,
  // the tables and the read-out stay this object's. Not owned.
  void SetSplit(SplitPropagation* split) { split_ = split; }
  // Releases every array.
  void Discard();

  // Every unary potential and every message to 1/L.
  void ResetToUniform();
  // Variable i's unary potential, num_label entries, to be written after
  // the reset and before a run.
  double* Unary(int i);
  // Passes within limits; clamped: the factors send each known variable
  // the one-hot message at its label.
  void Propagate(PropagationKind kind, PassLimits limits, bool clamped);
  // Every variable's marginal, from the messages and unary potentials of
  // the last run, in place of those potentials (layout().unary): a run
  // needs them no more once its marginals are taken, and the next one sets
  // them again after its reset, so the graph keeps no array of marginals
  // beside them. Once taken, the marginals stand until the next run.
  void ComputeMarginals();

  // Runs since the topology was started, and those of them that used all
  // their passes without the messages settling.
  long long runs() const { return runs_; }
  long long unconverged_runs() const { return unconverged_runs_; }
  // Passes the last run made, and the largest message change of its last
  // pass.
  int LastPassCount() const { return passes_; }
  double LastChange() const { return diff_max_; }

  // For the read-out (GraphReadout): the arrays, the steps' views on them
  // with the potentials of the last run, and a member's scratch.
  const MessageLayout& layout() const { return layout_; }
  NodeSteps Steps(bool clamped = false) const;
  StepScratch* scratch(int member) const { return &scratch_[member]; }
  // The current order of the arrays (the id order before the first one).
  std::vector<int32_t> CurrentOrder() const;
  // Runs body(member, begin, end) over [0, count) cut in consecutive
  // ranges, which the members claim one after another (the caller alone
  // takes all of it unless the graph is shared out), and rethrows the first
  // failure once all are done. Each element's work must not depend on
  // which member does it, nor on the others'.
  template <typename Body>
  void ShareOut(size_t count, const Body& body) const;
  // Whether ShareOut hands work to the team: a team of more than one on a
  // graph large enough to be worth it.
  bool Shares() const;

 private:
  // The fewest elements ShareOut hands a member at a time (ClaimedRanges).
  static constexpr size_t kLeastShare = 1024;
  // The arrays again, when factors were added since they were laid out.
  void PlaceMessages();
  void LayOut(const std::vector<int32_t>& order);
  void SizeScratch();
  // Each function's table for this run, and an edge's view of its pair
  // table.
  void GatherTables();
  void GatherColumns();
  void RefreshKnownMasks();
  // Whether runs go to the team; plans the team's pass when they do.
  bool Shared();
  template <bool kMaxProduct>
  void RunPasses(const NodeSteps& steps, PassLimits limits, bool shared);
  template <bool kMaxProduct, int kL>
  void RunPassesFor(const NodeSteps& steps, PassLimits limits, bool shared);
  // One pass on the caller's thread, backward or forward.
  template <bool kMaxProduct, int kL>
  double SequentialPass(const NodeSteps& steps, bool forward);

  const GraphTopology* topology_;
  MessageLayout layout_;
  int placed_factors_ = 0;  // filled factors the layout holds
  bool ordered_ = false;    // SetOrder has run
  RunTables tables_;
  // masks_fresh_: the masks were made since the last layout, when the
  // topology's labels stood at masked_version_.
  bool masks_fresh_ = false;
  long long masked_version_ = 0;
  // Scratch of the steps, one per team member ([0]: the caller's).
  mutable std::vector<StepScratch> scratch_;
  WorkTeam* team_ = nullptr;
  TeamPass team_pass_;
  SplitPropagation* split_ = nullptr;
  // Every message was set to 1/L since the last run (a split run starts
  // its parts afresh then, and goes on from their last run otherwise).
  bool reset_ = true;
  bool marginals_taken_ = false;  // since the last reset or run
  double diff_max_ = 0.0;
  int passes_ = 0;
  long long runs_ = 0;
  long long unconverged_runs_ = 0;
};

template <typename Body>
void BeliefPropagation::ShareOut(size_t count, const Body& body) const {
  if (!Shares()) {
    body(0, size_t{0}, count);
    return;
  }
  ClaimedRanges claims(count, ClaimedRanges::PieceSize(count, static_cast<size_t>(team_->size()), 4, kLeastShare));
  team_->RunOnAll([&](int member) {
    try {
      claims.Take([&](size_t begin, size_t end) { body(member, begin, end); });
    } catch (...) {
      scratch_[member].failure = std::current_exception();
    }
  });
  RethrowFirstFailure(&scratch_);
}

#endif
