#ifndef LANTHIX_GRAPH_PARTITIONEDPROPAGATION_H
#define LANTHIX_GRAPH_PARTITIONEDPROPAGATION_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graph/BeliefPropagation.h"
#include "graph/GraphPartition.h"
#include "graph/MessageExchange.h"
#include "graph/MessageLayout.h"
#include "graph/NodeSteps.h"
#include "graph/WorkTeam.h"

// Belief propagation of one part of a partitioned graph: the part's own
// steps on its own arrays (the owned blocks and the ghosts), level by
// level as the whole graph's schedule has them, trading the boundary
// messages of each level through an exchange. Every step reads what it
// reads in the one-process pass, so the messages, the pass count and the
// marginals are the one-process run's to the bit, whatever the partition.
// Every part runs the same calls with the same limits, each with its own
// endpoint of one exchange.
class PartitionedPropagation {
 public:
  // The partition (or the part) must outlive this object.
  PartitionedPropagation(const GraphPartition* partition, int part);
  explicit PartitionedPropagation(const GraphPartition::Part& part);
  PartitionedPropagation(const PartitionedPropagation&) = delete;
  PartitionedPropagation& operator=(const PartitionedPropagation&) = delete;

  // Every unary potential and every message the part holds to 1/L.
  void ResetToUniform();
  // Owned variable i's unary potential (global id), num_label entries;
  // null for a variable owned elsewhere.
  double* Unary(int i);
  // Each function's table for the runs to come, asked of the functions as
  // a run in one process asks: after the weights change, before the next
  // run. A function's table is not built by two threads at once, so parts
  // that share their functions in one process gather one after another.
  void GatherTables();
  // As BeliefPropagation::Propagate, on the tables last gathered, the stop
  // test taken on the largest change over all parts. With a team of more
  // than one (not owned) a large part shares each level's steps among its
  // members, the same messages to the bit; the exchange is called from
  // the caller's thread only.
  void Propagate(PropagationKind kind, PassLimits limits, bool clamped, MessageExchange* exchange,
                 WorkTeam* team = nullptr);
  // The owned variables' marginals in place of their unary potentials.
  void ComputeMarginals();
  const double* Marginal(int i) const;
  // As GraphReadout gives them, from the messages of the last run and the
  // tables last gathered: owned factor f's joint marginal (global factor
  // index; num_label^arity entries into out) and owned variable i's
  // max-products (num_label entries). False, and out untouched, for a node
  // owned elsewhere.
  bool FactorMarginal(int f, double* out) const;
  bool MaxProducts(int i, double* out) const;

  // The block of global factor f as this part holds it (owned or ghost),
  // 2 * arity messages; null when the part holds neither.
  const double* FactorBlock(int f) const;
  // The owned variables' unary potentials, and then the owned factors'
  // blocks, one after another in the order of the part's steps: the
  // arrays hold the steps' nodes first.
  double* StepUnaries() { return layout_.unary.data(); }
  const double* StepBlocks() const { return layout_.messages.data(); }
  // Frees the lookups by global id, for a part that is only propagated,
  // its values travelling through StepUnaries and StepBlocks: Unary,
  // Marginal, FactorBlock, ComputeMarginals, FactorMarginal and MaxProducts
  // may not be called after. The passes read nothing of the part from then
  // on but its topology's functions and counts and its levels' bounds, so
  // that its holder may free its ids, order, steps and links too.
  void KeepPassesOnly();
  // Where the seconds of the runs to come go, level by level, added up
  // over their passes, for a bench that looks for what the parts wait on;
  // null (the default) times nothing. The vectors grow to the level count.
  struct LevelSeconds {
    std::vector<double> steps;   // the level's own steps
    std::vector<double> send;    // its boundary messages packed and handed over
    std::vector<double> wait;    // waiting for the peers' messages of the level
    std::vector<double> unpack;  // their messages placed
  };
  void TimeLevels(LevelSeconds* seconds) { level_seconds_ = seconds; }
  int LastPassCount() const { return passes_; }
  double LastChange() const { return diff_max_; }
  // What the part keeps of the graph: message doubles and unary doubles.
  size_t message_values() const { return layout_.messages.size(); }
  size_t unary_values() const { return layout_.unary.size(); }

 private:
  // As a graph in one process shares its passes (BeliefPropagation): from
  // this many nodes, and in pieces of at least this many steps.
  static constexpr int kShareFrom = 20000;
  static constexpr uint32_t kLeastPiece = 256;

  // A link of the partition with its messages as offsets into the
  // layout's messages, in doubles.
  struct PlacedLink {
    int peer;
    std::vector<uint64_t> offsets;
  };

  void CheckLevelRuns() const;
  // Rank of owned variable i (global id) in the layout, or -1.
  int OwnedRank(int i) const;
  NodeSteps Steps(bool clamped) const {
    return NodeSteps(layout_, part_.topology.functions(), tables_, num_label_, clamped);
  }
  template <bool kMaxProduct>
  void RunPasses(const NodeSteps& steps, PassLimits limits, MessageExchange* exchange, WorkTeam* team);
  template <bool kMaxProduct, int kL>
  void RunPassesFor(const NodeSteps& steps, PassLimits limits, MessageExchange* exchange, WorkTeam* team);
  // The owned steps items_[begin .. end) of one level, in the pass's
  // direction.
  template <bool kMaxProduct, int kL>
  void StepRange(const NodeSteps& steps, uint32_t begin, uint32_t end, bool forward, StepScratch* s,
                 MessageChange* change) const;
  // The same steps shared among the team's members: the steps of a level
  // are never neighbours, so who takes which changes no message.
  template <bool kMaxProduct, int kL>
  void ShareRange(WorkTeam* team, const NodeSteps& steps, uint32_t begin, uint32_t end, bool forward,
                  MessageChange* change);
  // The level's boundary messages, out and in. A level sends before it
  // receives, so that no two parts wait on each other.
  // kL: the label count, or 0 for any.
  template <int kL>
  void SendLevel(int level, MessageExchange* exchange);
  template <int kL>
  void ReceiveLevel(int level, MessageExchange* exchange);
  // Adds the seconds since *mark to entry level of that field of the
  // level seconds, and moves the mark on; nothing when no one times them.
  void Lap(std::vector<double> LevelSeconds::*field, int level, double* mark) const;

  const GraphPartition::Part& part_;
  int num_label_;
  MessageLayout layout_;
  RunTables tables_;
  // The read-out's views write their scratch too.
  mutable StepScratch scratch_;
  // One per member of a team beyond the caller, who works in scratch_.
  std::vector<StepScratch> team_scratch_;
  // The owned steps as (rank << 1) | is_factor, by level as the partition
  // lists them.
  std::vector<uint32_t> items_;
  std::vector<std::vector<PlacedLink>> sends_;
  std::vector<std::vector<PlacedLink>> receives_;
  // A level's sends, packed, until they have left; and a link received.
  std::vector<double> send_buffer_;
  std::vector<double> buffer_;
  bool fetch_ = false;  // the part is far larger than the caches
  LevelSeconds* level_seconds_ = nullptr;
  double diff_max_ = 0.0;
  int passes_ = 0;
};

#endif
