#ifndef LANTHIX_MODEL_OBJECTIVE_H
#define LANTHIX_MODEL_OBJECTIVE_H

#include <functional>
#include <vector>

#include "data/DataSample.h"
#include "graph/FactorGraph.h"
#include "model/FactorPlan.h"
#include "model/Potentials.h"
#include "model/WeightLayout.h"

// The value and gradient of one sample's approximate log-likelihood under
// the current weights: pure computation on the sample's factor graph, which
// is left holding the marginals of the last run. Nothing is printed or
// written here.
class Objective {
 public:
  Objective(const WeightLayout& layout, const double* weights, const Potentials& potentials)
      : layout_(layout), weights_(weights), potentials_(potentials) {}

  // The partially labelled sample: runs sum-product with the known labels
  // clamped, then free, and adds the difference of the expected counts to
  // gradient. Returns log Z clamped minus log Z free when bethe_value (the
  // value whose gradient this is), else the score of the stored labels
  // minus log Z free. plan: the sample's factors with its triangles, as
  // the graph was built; unaries: the sample's node potentials; limits:
  // those of each run.
  // beside: a core is free beyond the graph's team, for the label score,
  // which needs no run, to be taken on a thread of its own meanwhile.
  // unaries_spent: called once the runs need unaries no more (a caller
  // that has decoded already may free them then).
  double PartiallyLabelled(const DataSample& sample, const FactorPlan& plan, const std::vector<double>& unaries,
                           PassLimits limits, bool bethe_value, FactorGraph* graph, double* gradient,
                           bool beside = false, const std::function<void()>& unaries_spent = nullptr);
  // The fully labelled sample: every stored label counts as observed; the
  // triangles shape the beliefs but add no terms of their own.
  double FullyLabelled(const DataSample& sample, const FactorPlan& plan, const std::vector<double>& unaries,
                       PassLimits limits, FactorGraph* graph, double* gradient);

 private:
  // One walk over the graph's marginals: adds sign times the expected
  // feature counts to gradient (kCounts) and returns the Bethe estimate of
  // log Z (kLogZ). Without triangles only the nodes and edges count.
  template <bool kCounts, bool kLogZ>
  double WalkMarginals(const DataSample& sample, const FactorPlan& plan, const FactorGraph& graph,
                       double* gradient, double sign, bool with_triangles) const;
  // The energy and entropy parts of the walk.
  template <bool kCounts, bool kLogZ>
  double WalkNodes(const DataSample& sample, const FactorGraph& graph, double* gradient, double sign) const;
  template <bool kCounts, bool kLogZ>
  double WalkFactors(const DataSample& sample, const FactorGraph& graph, int num_factor, double* gradient,
                     double sign, double z) const;
  // The walks of a sample whose edges or triangles repeat a node.
  template <bool kCounts, bool kLogZ>
  double WalkUnaries(const DataSample& sample, const FactorGraph& graph, const FactorPlan& plan,
                     bool with_triangles, double* gradient, double sign, double z) const;
  template <bool kCounts, bool kLogZ>
  double WalkPlannedFactors(const DataSample& sample, const FactorGraph& graph, const FactorPlan& plan,
                            int num_factor, double* gradient, double sign, double z) const;
  // Adds the Bethe entropy terms to z: each factor's, then each node's
  // share counted degree - 1 times.
  double AddEntropyTerms(const DataSample& sample, const FactorGraph& graph, int num_factor, double z) const;
  // The score of the stored labels.
  // shared: the graph's team may help (false beside its runs).
  double LabelScore(const DataSample& sample, const FactorPlan& plan, const FactorGraph& graph,
                    bool with_triangles, bool shared = true);
  // visit(label_a, label_b, type) for every edge of the sample in order,
  // its ends' labels from labels (by node): the edges of a plain plan as
  // the graph holds them, whether or not the sample still has its edge list
  // (DataSample::ReleaseEdges) or the graph its factors' variables.
  template <typename Visit>
  void ForEachEdge(const DataSample& sample, const FactorPlan& plan, const FactorGraph& graph, const int* labels,
                   const Visit& visit, bool shared = true) const;

  // Frees the walks' arrays once they are done with: on a large sample they
  // are megabytes, and what comes next (the score of the stored labels, the
  // decoding and ranking of the scorer) needs room of its own.
  void DropScratch();
  static constexpr size_t kKeepScratchBelow = size_t{1} << 16;  // elements

  const WeightLayout& layout_;
  const double* weights_;
  const Potentials& potentials_;
  // Factor f's table in a walk that takes f upward from 0 (stride: room
  // for the largest table); the tables come from the graph a chunk at a
  // time. entropy: the walk's factor entropies will be wanted.
  const double* TableOf(const FactorGraph& graph, int f, int num_factor, size_t stride, bool entropy) const;
  // The tables of factors first .. first + count - 1, and their entropies
  // into chunk_entropy_.
  void NoteEntropies(const FactorGraph& graph, int first, int count, size_t stride) const;
  // The factors of the chunk that starts at f, with room for their tables.
  int ChunkCount(int f, int num_factor, size_t stride) const;
  // Adds to z every factor's -p ln p, in factor order.
  double AddFactorEntropies(const FactorGraph& graph, int num_factor, size_t stride, double z) const;
  // The offsets of the L*L triangle codes first .. first + L*L - 1 of a
  // kind (those of one first label), valid until the next call: the kinds
  // map their codes by rule, not by a list of L^3 offsets.
  const int* TriangleSlab(int kind, int first) const;

  std::vector<int> sample_labels_;  // the node labels of the sample last scored
  // The edge type of each function of the graph walked last, by index.
  mutable std::vector<int> edge_types_;
  mutable std::vector<double> chunk_entropy_;   // of the chunk under way, by factor
  mutable std::vector<double> node_entropy_;    // of the nodes' chunk under way, by node
  mutable std::vector<int> triangle_slab_;       // TriangleSlab's
  // The chunk of tables of the walk under way: factors chunk_first_ ..
  // chunk_first_ + chunk_count_ - 1.
  mutable std::vector<double> tables_;
  mutable int chunk_first_ = 0;
  mutable int chunk_count_ = 0;
  // The chunk holds every table of the walk, and chunk_entropy_ their
  // entropies.
  mutable bool entropies_noted_ = false;
};

#endif
