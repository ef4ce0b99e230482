#ifndef LANTHIX_MODEL_POTENTIALS_H
#define LANTHIX_MODEL_POTENTIALS_H

#include <memory>
#include <unordered_map>
#include <vector>

#include "data/DataSample.h"
#include "graph/FactorGraph.h"
#include "graph/WorkTeam.h"
#include "model/FactorPlan.h"
#include "model/WeightLayout.h"
#include "model/WeightPotential.h"

// The potentials the weights define: one function per edge type and per
// triangle kind, reading the weight vector in place, and the unary
// potentials of a sample's nodes. Also the one way to build a sample's
// factor graph from them.
class Potentials {
 public:
  Potentials() = default;
  Potentials(const Potentials&) = delete;
  Potentials& operator=(const Potentials&) = delete;

  // The functions read the blocks of weights laid out by layout; both must
  // stay in place while this object is used.
  void Init(WeightLayout* layout, double* weights);
  // Releases the functions; the weights are no longer read.
  void DropFunctions();
  int num_label() const { return layout_->num_label; }

  // Variable i is sample node i, with its label; the factors are those of
  // plan, made for sample (with or without its triangles): when no node
  // repeats, factor e is edge e and factor num_edge + t is triangle t.
  void BuildGraph(const DataSample& sample, const FactorPlan& plan, FactorGraph* graph) const;
  // The same graph's topology alone, without its propagation's arrays: for
  // a process that keeps a part of the graph only.
  void BuildTopology(const DataSample& sample, const FactorPlan& plan, GraphTopology* topology) const;

  // The unary potential of every node i and label y into unaries, at
  // [i*L + y]: the product of exp(weight x value) over the node's
  // attributes, one exponential per attribute, in attribute order; then, for each unary factor of plan (an
  // edge from node i to itself, a triangle over node i alone), times that
  // factor's value at (y, y) (or (y, y, y)). A node whose products leave
  // the range of a double (an exp that overflows, or all of them 0) has
  // them divided by the largest instead, in the log domain: the ratios the
  // products have in exact arithmetic, to rounding. A team, when given,
  // shares the nodes of a large sample out: each node's products are its
  // own, so the values are the same.
  void NodePotentials(const DataSample& sample, const FactorPlan& plan, std::vector<double>* unaries,
                      WorkTeam* team = nullptr) const;
  // Brings the table of every function a graph uses up to date with the
  // weights; graphs that run at once on several threads then only read them.
  void RefreshTables();
  const WeightPotential& edge_function(int type) const { return *edge_functions_[type]; }
  const WeightPotential& triangle_function(int kind) const { return *triangle_functions_[kind]; }
  // The pair function of a triangle over two nodes of kind, by shape.
  const WeightPotential& reduced_function(int kind, FactorPlan::Shape shape) const {
    return *ReducedFunction(kind, shape);
  }
  // The edge type of each function of graph (FactorGraph::functions), -1
  // for a function of no edge type: a graph built by BuildGraph tells each
  // edge's type by its function, with no need of the sample's edges.
  std::vector<int> EdgeTypesOf(const FactorGraph& graph) const;
  // Every function, listed alike by every Potentials of the same layout:
  // the edge types', then each triangle kind's own and its three pair
  // functions. A place in this list names a function between processes.
  std::vector<FactorFunction*> Functions() const;
  // Every unary of graph from unaries, with no restriction on labels.
  void SetUnaries(const std::vector<double>& unaries, FactorGraph* graph) const;
  // Known nodes keep their label only, hidden ones every label of its type.
  void SetClampedUnaries(const DataSample& sample, const std::vector<double>& unaries,
                         FactorGraph* graph) const;
  // A known node's unary (num_label entries) whose entry at its label
  // underflowed to 0 gets the least positive double there, so that a run
  // that clamps the node to its label still has a label to clamp it to.
  // Nothing else changes; a label out of range is left alone.
  static void KeepKnownLabel(int label, int num_label, double* unary);

 private:
  // The labels and the factors, into a FactorGraph or a GraphTopology.
  template <typename Graph>
  void Fill(const DataSample& sample, const FactorPlan& plan, Graph* graph) const;
  template <typename Graph>
  void AddPlannedFactors(const DataSample& sample, const FactorPlan& plan, Graph* graph) const;
  WeightPotential* ReducedFunction(int kind, FactorPlan::Shape shape) const;
  // function, marked as held by a graph (see RefreshTables).
  static WeightPotential* Used(WeightPotential* function);
  // Multiplies the planned unary factors into unaries.
  // The attribute products of nodes begin .. end - 1.
  void AttributeProducts(const DataSample& sample, int begin, int end, double* unaries) const;
  void FoldUnaries(const DataSample& sample, const FactorPlan& plan, double* unaries) const;
  // The potentials of nodes (increasing indices) again, divided by their
  // largest in the log domain.
  void RescaleInLogs(const DataSample& sample, const FactorPlan& plan, const std::vector<int>& nodes,
                     double* unaries) const;

  const WeightLayout* layout_ = nullptr;
  const double* weights_ = nullptr;
  std::vector<std::unique_ptr<WeightPotential>> edge_functions_;
  std::unordered_map<const FactorFunction*, int> edge_type_of_;  // of edge_functions_
  std::vector<std::unique_ptr<WeightPotential>> triangle_functions_;
  // The pairwise factors of triangles over two nodes: [kind * 3 + shape - 1].
  std::vector<std::unique_ptr<WeightPotential>> reduced_functions_;
};

#endif
