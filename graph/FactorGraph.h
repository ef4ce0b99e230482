#ifndef LANTHIX_GRAPH_FACTORGRAPH_H
#define LANTHIX_GRAPH_FACTORGRAPH_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "graph/BeliefPropagation.h"
#include "graph/FactorFunction.h"
#include "graph/GraphReadout.h"
#include "graph/GraphTopology.h"
#include "graph/WorkTeam.h"

// The factor graph of one sample, as its callers use it: built once
// (GraphTopology), then propagated any number of times (BeliefPropagation),
// each run read out after it (GraphReadout). Variable i is sample node i
// (id i), factor k the k-th accepted AddEdgeFactor or AddTriangleFactor
// call (id num_var + k).
//
// A run: ResetToUniform, the unary potentials through Unary, Propagate,
// and for sum-product ComputeMarginals, which puts the marginals where the
// unary potentials were; then the read-out.
class FactorGraph {
 public:
  using Edge = GraphTopology::Edge;

  FactorGraph() = default;
  FactorGraph(const FactorGraph&) = delete;
  FactorGraph& operator=(const FactorGraph&) = delete;

  // --- Building (see GraphTopology) ---
  void InitGraph(int num_var, int num_factor, int num_label);
  void SetVariableLabel(int i, int label, int label_kind) { topology_.SetVariableLabel(i, label, label_kind); }
  void AddEdgeFactor(int a, int b, FactorFunction* func) { topology_.AddEdgeFactor(a, b, func); }
  void AddTriangleFactor(int a, int b, int c, FactorFunction* func) { topology_.AddTriangleFactor(a, b, c, func); }
  template <typename EdgeAt>
  void AddEdgeFactors(size_t count, const EdgeAt& edge_at) {
    topology_.AddEdgeFactors(count, edge_at);
  }
  // Orders the nodes breadth first and lays the messages out in that
  // order; a graph propagates only once ordered.
  void OrderAndLayOut();
  // The threads of the runs and the read-out (see BeliefPropagation).
  void SetTeam(WorkTeam* team) { propagation_.SetTeam(team); }
  // Runs body(member, begin, end) over [0, count) on the graph's team, in
  // ranges (see BeliefPropagation::ShareOut): for work by node that each
  // node does alone, such as setting its potential.
  template <typename Body>
  void ShareOut(size_t count, const Body& body) const {
    propagation_.ShareOut(count, body);
  }
  // Another place for the passes of the runs (see BeliefPropagation).
  void SetSplit(SplitPropagation* split) { propagation_.SetSplit(split); }
  // Releases everything; the graph is empty until the next InitGraph.
  void Discard();
  // Frees the factors' variables of a graph filled and laid out (see
  // GraphTopology::ReleaseFactorVariables); FactorVariables and
  // FactorVariableIds may not be called after, ForEachFactorVariables may.
  bool ReleaseFactorVariables() { return topology_.ReleaseFactorVariables(); }

  // --- A run (see BeliefPropagation) ---
  void ResetToUniform() { propagation_.ResetToUniform(); }
  double* Unary(int i) { return propagation_.Unary(i); }
  void Propagate(PropagationKind kind, PassLimits limits, bool clamped) {
    propagation_.Propagate(kind, limits, clamped);
  }
  void ComputeMarginals() { propagation_.ComputeMarginals(); }

  // --- The read-out (see GraphReadout) ---
  const double* Marginal(int i) const { return readout_.Marginal(i); }
  __attribute__((always_inline)) void FetchMarginal(int i) const { readout_.FetchMarginal(i); }
  void VisitMarginals(int first, int count, const std::function<void(int, const double*)>& visit) const {
    readout_.VisitMarginals(first, count, visit);
  }
  const double* FactorMarginal(int f) const { return readout_.FactorMarginal(f); }
  void FactorMarginals(int first, int count, size_t stride, double* out,
                       const std::function<void(int, const double*)>& visit = nullptr) const {
    readout_.FactorMarginals(first, count, stride, out, visit);
  }
  void MaxProducts(int i, double* out) const { readout_.MaxProducts(i, out); }
  void MaxProductBeliefs(int i, double* out) const { readout_.MaxProductBeliefs(i, out); }
  void AllMaxProductBeliefs(double* out) const { readout_.AllMaxProductBeliefs(out); }
  void AllMaxProductBeliefsOf(int label, double* out) const { readout_.AllMaxProductBeliefsOf(label, out); }
  const double* VariableMessage(int i, int p) const { return readout_.VariableMessage(i, p); }
  const double* FactorMessage(int f, int t) const { return readout_.FactorMessage(f, t); }

  // --- Counts ---
  int variable_count() const { return topology_.variable_count(); }
  int factor_count() const { return topology_.factor_count(); }
  int filled_factor_count() const { return topology_.filled_factor_count(); }
  int label_count() const { return topology_.label_count(); }
  int node_count() const { return topology_.node_count(); }
  int Degree(int i) const { return topology_.Degree(i); }
  int FactorArity(int f) const { return topology_.FactorArity(f); }
  // Factor f's variables in argument order.
  std::vector<int> FactorVariables(int f) const;
  // The same, FactorArity(f) of them, read in place.
  const int32_t* FactorVariableIds(int f) const { return topology_.FactorVariables(f); }
  // visit(f, vars) for f = 0 .. count - 1, vars factor f's FactorArity(f)
  // variables: read in place, or, once released, from a copy rebuilt from
  // the layout for the walk alone.
  template <typename Visit>
  void ForEachFactorVariables(int count, const Visit& visit) const;
  // visit(f, labels[a], labels[b]) for edge factors f = 0 .. count - 1 of
  // variables a, b; labels by variable id, each in 0 .. label_count() - 1.
  // Once the factors' variables are released, it reads the layout and
  // keeps only each edge's pair of labels meanwhile.
  // shared: the graph's team may take part (false for a caller on a thread
  // beside the team's runs).
  template <typename Visit>
  void ForEachEdgeLabels(int count, const int* labels, const Visit& visit, bool shared = true) const;
  // Index of factor f's function in functions(), which holds every
  // function of the graph once.
  int FactorFunctionIndex(int f) const { return topology_.FactorFunctionIndex(f); }
  const std::vector<FactorFunction*>& functions() const { return topology_.functions(); }
  const GraphTopology& topology() const { return topology_; }
  // The node ids in propagation order (variables 0 .. num_var-1, factor f
  // is num_var + f); empty before OrderAndLayOut.
  std::vector<int> PropagationOrder() const;
  long long runs() const { return propagation_.runs(); }
  long long unconverged_runs() const { return propagation_.unconverged_runs(); }
  int LastPassCount() const { return propagation_.LastPassCount(); }
  double LastChange() const { return propagation_.LastChange(); }

 private:
  template <typename Code, typename Visit>
  void EdgeLabelsCoded(int count, const int* labels, const Visit& visit, bool shared) const;
  static constexpr int kFetchCodesAhead = 16;

  GraphTopology topology_;
  BeliefPropagation propagation_{&topology_};
  GraphReadout readout_{&topology_, &propagation_};
};

template <typename Visit>
void FactorGraph::ForEachFactorVariables(int count, const Visit& visit) const {
  if (topology_.has_factor_variables()) {
    for (int f = 0; f < count; ++f) visit(f, topology_.FactorVariables(f));
    return;
  }
  const MessageLayout& layout = propagation_.layout();
  MessageLayout::RankedVariables ranked = layout.FactorVariablesByRank();
  std::vector<int32_t> id(layout.vrank.size());  // by rank
  for (size_t i = 0; i < id.size(); ++i) id[layout.vrank[i]] = static_cast<int32_t>(i);
  for (size_t k = 0; k < ranked.ranks.size(); ++k) ranked.ranks[k] = id[ranked.ranks[k]];
  for (int f = 0; f < count; ++f) visit(f, &ranked.ranks[static_cast<size_t>(layout.frank[f]) * ranked.stride]);
}

template <typename Visit>
void FactorGraph::ForEachEdgeLabels(int count, const int* labels, const Visit& visit, bool shared) const {
  const int L = label_count();
  if (topology_.has_factor_variables() || L > 256) {
    ForEachFactorVariables(count, [&](int f, const int32_t* vars) { visit(f, labels[vars[0]], labels[vars[1]]); });
  } else if (L <= 16) {
    EdgeLabelsCoded<uint8_t>(count, labels, visit, shared);
  } else {
    EdgeLabelsCoded<uint16_t>(count, labels, visit, shared);
  }
}

template <typename Code, typename Visit>
void FactorGraph::EdgeLabelsCoded(int count, const int* labels, const Visit& visit, bool shared) const {
  const MessageLayout& layout = propagation_.layout();
  const Code L = static_cast<Code>(label_count());
  // label_a * L + label_b of each factor, by rank: a few bits where a copy
  // of its variables would take 64. On a large graph every write lands on
  // a random code, so the team writes them, each factor's first position in
  // one walk and its second in the next: no two members write one code at
  // once.
  std::vector<Code> pair(layout.frank.size(), 0);
  std::vector<Code> label_of(layout.vrank.size());  // by rank
  if (shared && propagation_.Shares()) {
    propagation_.ShareOut(label_of.size(), [&](int, size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) label_of[layout.vrank[i]] = static_cast<Code>(labels[i]);
    });
    for (int position = 0; position < 2; ++position) {
      propagation_.ShareOut(label_of.size(), [&](int, size_t begin, size_t end) {
        layout.ForEachPositionIn(static_cast<int>(begin), static_cast<int>(end), [&](int v, int r, int t) {
          if (t != position) return;
          pair[r] = static_cast<Code>(position == 0 ? label_of[v] * L : pair[r] + label_of[v]);
        });
      });
    }
  } else {
    // Alone, one walk writes both positions.
    for (size_t i = 0; i < label_of.size(); ++i) label_of[layout.vrank[i]] = static_cast<Code>(labels[i]);
    layout.ForEachPosition([&](int v, int r, int t) {
      if (t < 2) pair[r] = static_cast<Code>(pair[r] + label_of[v] * (t == 0 ? L : 1));
    });
  }
  // In factor order the codes are read at random: the one a few ahead is
  // fetched now.
  const int fetch_from = node_count() > GraphTopology::kFetchFrom ? 0 : count;
  // Each code's two labels from a table: a division per edge costs more
  // than the rest of its step.
  std::vector<Code> first(static_cast<size_t>(L) * L), second(first.size());
  for (size_t code = 0; code < first.size(); ++code) {
    first[code] = static_cast<Code>(code / L);
    second[code] = static_cast<Code>(code % L);
  }
  for (int f = 0; f < count; ++f) {
    if (f >= fetch_from && f + kFetchCodesAhead < count) __builtin_prefetch(&pair[layout.frank[f + kFetchCodesAhead]]);
    const Code code = pair[layout.frank[f]];
    visit(f, first[code], second[code]);
  }
}

#endif
