#ifndef LANTHIX_GRAPH_GRAPHREADOUT_H
#define LANTHIX_GRAPH_GRAPHREADOUT_H

#include <cstddef>
#include <functional>
#include <vector>

#include "graph/BeliefPropagation.h"
#include "graph/GraphTopology.h"
#include "graph/NodeSteps.h"

// What a run leaves to read: the variables' marginals (after
// ComputeMarginals), the factors' joint marginals one at a time or in
// chunks, and the max-products and beliefs after a max-product run, all
// but the marginals computed at the call from the messages; also the
// messages themselves, for tests and tools. Reads the topology and the
// propagation it is given, which must outlive it.
class GraphReadout {
 public:
  GraphReadout(const GraphTopology* topology, const BeliefPropagation* propagation)
      : topology_(topology), propagation_(propagation) {}
  GraphReadout(const GraphReadout&) = delete;
  GraphReadout& operator=(const GraphReadout&) = delete;

  // Variable i's marginal, num_label entries, once ComputeMarginals has
  // taken them (where the unary potentials were).
  const double* Marginal(int i) const {
    const MessageLayout& layout = propagation_->layout();
    return &layout.unary[static_cast<size_t>(layout.vrank[i]) * topology_->label_count()];
  }
  // Fetches variable i's marginal, for a walk by id that reads it a few
  // variables later: the marginals lie in propagation order.
  __attribute__((always_inline)) void FetchMarginal(int i) const {
    const MessageLayout& layout = propagation_->layout();
    __builtin_prefetch(&layout.unary[static_cast<size_t>(layout.vrank[i]) * topology_->label_count()]);
  }
  // visit(i, Marginal(i)) for variables first .. first + count - 1, in no
  // set order and, on a shared graph, on the team's threads at once: it
  // must then be safe to call for different variables at the same time.
  void VisitMarginals(int first, int count, const std::function<void(int, const double*)>& visit) const;
  // Factor f's joint marginal (num_label^arity entries, indexed in its
  // neighbours' order, the first slowest; null for a factor never filled),
  // computed into room the next call reuses: no table is kept per factor.
  const double* FactorMarginal(int f) const;
  // The tables FactorMarginal gives of factors first .. first + count - 1,
  // factor f's at out + (f - first) * stride (a factor never filled leaves
  // its room alone). visit(f, table), when given, follows each table, in
  // no set order and, on a shared graph, on the team's threads at once:
  // it must then be safe to call for different factors at the same time.
  void FactorMarginals(int first, int count, size_t stride, double* out,
                       const std::function<void(int, const double*)>& visit) const;
  // The unary potential of every label of variable i times every message
  // into it (num_label entries): as they are while in the normal range,
  // else all scaled by one power of two, which keeps their order and
  // ratios.
  void MaxProducts(int i, double* out) const;
  // MaxProducts divided by their sum, in label order: variable i's beliefs.
  void MaxProductBeliefs(int i, double* out) const;
  // MaxProductBeliefs of every variable, variable i's at
  // out + i * num_label, on the team's threads when the graph is shared.
  void AllMaxProductBeliefs(double* out) const;
  // The same, of one label (0 .. num_label - 1) only: variable i's at out[i].
  void AllMaxProductBeliefsOf(int label, double* out) const;

  // The message into variable i from its p-th factor (in the order the
  // factors were added), and the message into factor f from its t-th
  // variable.
  const double* VariableMessage(int i, int p) const;
  const double* FactorMessage(int f, int t) const;

  // Releases the room of FactorMarginal.
  void Discard() { std::vector<double>().swap(factor_table_); }

 private:
  // How far ahead a walk by id fetches what it reads: a factor's table
  // takes a few nanoseconds, a miss a hundred.
  static constexpr size_t kFetchFactorsAhead = 16;
  // The same for a variable's beliefs, in each of the three steps of
  // NodeSteps::FetchRangeOf.
  static constexpr size_t kFetchVariablesAhead = 4;

  // Fetches for a walk by id what variable i + kFetchVariablesAhead and
  // those after it will read, stopping at end.
  __attribute__((always_inline)) void FetchVariableAhead(const NodeSteps& steps, size_t i, size_t end) const {
    const int32_t* vrank = propagation_->layout().vrank.data();
    const size_t ahead = kFetchVariablesAhead;
    if (i + 3 * ahead < end) steps.FetchRangeOf(vrank[i + 3 * ahead]);
    if (i + 2 * ahead < end) steps.FetchSlotsOf(vrank[i + 2 * ahead]);
    if (i + ahead < end) steps.FetchMessagesOf(vrank[i + ahead]);
  }

  void MaxProductsWith(const NodeSteps& steps, int i, StepScratch* s, double* out) const;
  void BeliefsWith(const NodeSteps& steps, int i, StepScratch* s, double* out) const;
  bool Filled(int f) const { return topology_->FactorArity(f) == 2 || topology_->FactorArity(f) == 3; }

  const GraphTopology* topology_;
  const BeliefPropagation* propagation_;
  mutable std::vector<double> factor_table_;
};

#endif
