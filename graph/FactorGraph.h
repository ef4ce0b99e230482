#ifndef LANTHIX_GRAPH_FACTORGRAPH_H
#define LANTHIX_GRAPH_FACTORGRAPH_H

#include <cstdint>
#include <exception>
#include <functional>
#include <unordered_map>
#include <vector>

#include "graph/FactorFunction.h"
#include "graph/LargeArray.h"
#include "graph/MessageLayout.h"
#include "graph/PassSchedule.h"
#include "graph/WorkTeam.h"

class VariableStep;

// The factor graph of one sample: variable i is sample node i (id i),
// factor k is the k-th accepted AddEdge or AddTriangle call (id num_var + k).
// Built once, then propagated any number of times; each run starts from a
// clear step.
//
// Callers go through the functions of the first block: they set labels and
// unary potentials, run propagation and read marginals and beliefs. Behind
// them the graph is a set of flat arrays, laid out in propagation order (see
// MessageLayout).
class FactorGraph {
 public:
  // --- The interface ---
  void InitGraph(int num_var, int num_factor, int num_label);
  // Both are ignored once num_factor factors have been filled.
  void AddEdge(int a, int b, FactorFunction* func);
  void AddTriangle(int a, int b, int c, FactorFunction* func);
  // label_kind 0: known, clamped to label in a conditioned run.
  void SetVariableLabel(int i, int label, int label_kind);
  // A hint for code that adds the factors of a graph far larger than the
  // caches: fetches what AddEdge will touch of variable i.
  void FetchVariable(int i) const;
  // Breadth-first over all components, each from its smallest id, with one
  // queue shared by all of them.
  void GenPropagateOrder();

  // Every unary potential and every message buffer to 1/L.
  void ClearDataForSumProduct();
  void ClearDataForMaxSum();
  // Variable i's unary potential, num_label entries, to be written after the
  // clear step and before a run.
  double* Unary(int i);
  // Whether the next runs clamp the known variables.
  void SetConditioned(bool on) { conditioned_ = on; }
  void BeliefPropagation(int max_iter);
  void CalculateMarginal();
  void MaxSumPropagation(int max_iter);

  // After CalculateMarginal: variable i's marginal (num_label entries), and
  // factor f's joint marginal (num_label^arity entries, indexed in its
  // neighbours' order, the first slowest; null for a factor never filled).
  // The factor's table is computed at the call from the messages of the
  // last run, into room the next call reuses: no table is kept per factor.
  const double* Marginal(int i) const {
    return &layout_.marginal[static_cast<size_t>(layout_.vrank[i]) * num_label];
  }
  const double* FactorMarginal(int f) const;
  // The tables FactorMarginal gives of factors first .. first + count - 1,
  // factor f's at out + (f - first) * stride (a factor never filled leaves
  // its room alone). visit(f, table), when given, follows each table, in
  // no set order and, on a shared graph, on the team's threads at once:
  // it must then be safe to call for different factors at the same time.
  void FactorMarginals(int first, int count, size_t stride, double* out,
                       const std::function<void(int, const double*)>& visit = nullptr) const;
  int Degree(int i) const { return vdeg_[i]; }
  int FactorArity(int f) const { return layout_.finfo[layout_.frank[f]].arity; }
  // After MaxSumPropagation: the unary potential of label y times every
  // message into variable i. On a variable of high degree the product can
  // leave the range of a double; the two below cannot.
  double MaxProductValue(int i, int y) const;
  // MaxProductValue of every label of variable i into out (num_label
  // entries): as they are while in the normal range, else all scaled by
  // one power of two, which keeps their order and ratios.
  void MaxProducts(int i, double* out) const;
  // MaxProducts divided by their sum, in label order: variable i's beliefs.
  void Beliefs(int i, double* out) const;
  // Beliefs of every variable, variable i's at out + i * num_label, on the
  // team's threads when the graph is shared.
  void AllBeliefs(double* out) const;
  // Propagation runs since the graph was built, and those of them that
  // used all their passes without the messages settling.
  long long runs() const { return runs_; }
  long long unconverged_runs() const { return unconverged_runs_; }
  // Passes the last run made, and the largest message change of its last
  // pass.
  int LastPassCount() const { return passes_; }
  double LastChange() const { return diff_max_; }

  // What a run left in the buffers, for tests and tools: the message into
  // variable i from its p-th factor (in the order the factors were added),
  // and the message into factor f from its t-th variable.
  const double* VariableMessage(int i, int p) const;
  const double* FactorMessage(int f, int t) const;
  // Factor f's variables in argument order, and the node ids in
  // propagation order (variables 0 .. num_var-1, factor f is num_var + f).
  std::vector<int> FactorVariables(int f) const;
  std::vector<int> PropagationOrder() const;

  // Threads for the passes, marginals and factor tables of a graph large
  // enough to share out (null: the caller's thread alone); the results are
  // the same to the bit either way. Not owned: it must outlive the runs.
  void SetTeam(WorkTeam* team);

  void Clean();

  int num_var = 0;
  int num_factor = 0;
  int num_label = 0;
  int num_node = 0;
  int factor_cnt = 0;  // factors filled so far

  FactorGraph() = default;
  FactorGraph(const FactorGraph&) = delete;
  FactorGraph& operator=(const FactorGraph&) = delete;

 private:
  // --- The graph's own ---
  double* Slot(uint64_t message) { return layout_.messages.data() + message * static_cast<uint64_t>(num_label); }
  const double* Slot(uint64_t message) const {
    return layout_.messages.data() + message * static_cast<uint64_t>(num_label);
  }

  void AddFactor(const int* vars, int count, FactorFunction* func);
  int FunctionIndex(FactorFunction* func);
  // Lays the arrays out again after factors were added or the order
  // changed; every message, unary and marginal keeps its value.
  void PlaceMessages();
  void LayOut(const std::vector<int32_t>& order);
  // The current propagation order (or the id order before the first one).
  std::vector<int32_t> CurrentOrder() const;
  // Factor f's joint marginal into out.
  void FactorTable(int f, double* out) const;
  void RefreshPotentials();
  void RefreshKnownMasks();
  void ClearData();
  // What one thread of a pass writes besides the messages.
  struct StepScratch {
    std::vector<double> msg;
    std::vector<const double*> in;
    std::vector<double*> boxes;
    double diff_max = 0.0;
    std::exception_ptr failure;
  };
  // Where the incoming messages of the variable of rank r lie, into s.in,
  // and where it delivers, into s.boxes. Its delivery never writes what it
  // reads, so the step reads the messages in place.
  template <int kL>
  void Gather(int r, StepScratch* s) const;
  // The step of the variable of rank r, on s.
  template <int kL>
  VariableStep VariableView(int r, StepScratch* s) const;
  // Fetches the factor blocks the variable of rank r reads.
  void FetchMessagesOf(int r) const;
  // The first failure a member left in its scratch, thrown again.
  void RethrowFailure() const;
  template <bool kMaxSum>
  void RunPasses(int max_iter);
  template <bool kMaxSum, int kL>
  void RunPassesFor(int max_iter);
  template <bool kMaxSum, int kL>
  void RunSharedPassesFor(int max_iter);
  template <bool kMaxSum, int kL, bool kUp>
  void StepItems(const uint32_t* items, size_t count, StepScratch* s);
  template <int kL>
  void VariableStepAt(int r, StepScratch* s);
  template <bool kMaxSum, int kL>
  void FactorStepAt(int r, StepScratch* s);
  // Whether runs go to the team; builds the schedule when they do.
  bool Shared();
  bool Shares() const;
  // Runs body(member, begin, end) over [0, count) cut in one range per
  // member (the caller alone unless shared), and rethrows the first
  // failure once all are done.
  template <typename Body>
  void ShareOut(size_t count, const Body& body) const;
  void SizeScratch();
  void MaxProductsWith(int i, StepScratch* s, double* out) const;
  void BeliefsWith(int i, StepScratch* s, double* out) const;

  bool conditioned_ = false;
  double diff_max_ = 0.0;
  int passes_ = 0;
  long long runs_ = 0;
  long long unconverged_runs_ = 0;
  bool ordered_ = false;  // GenPropagateOrder has run
  bool placed_ = false;   // layout_ holds every factor filled

  // By id, kept from the start: labels, degrees and the factors' variables.
  LargeArray<int32_t> label_;
  LargeArray<int8_t> label_kind_;
  LargeArray<int32_t> vdeg_;
  LargeArray<int32_t> fvar_;  // 3 per factor
  std::vector<FactorFunction*> functions_;
  std::vector<const double*> pair_tables_;    // per function, for the last run; null when not usable
  std::vector<const double*> triple_tables_;
  std::unordered_map<const FactorFunction*, int> function_index_;
  const FactorFunction* last_function_ = nullptr;
  int last_index_ = -1;

  MessageLayout layout_;  // laid out by PlaceMessages
  LargeArray<int32_t> big_labels_;  // 3 per factor rank, when num_label > 256

  // Scratch of the steps, one per team member ([0]: the caller's).
  mutable std::vector<StepScratch> scratch_;
  mutable std::vector<double> factor_marginal_;  // num_label^max_arity_
  int max_arity_ = 2;

  WorkTeam* team_ = nullptr;
  PassSchedule schedule_;  // for the layout, once a shared run needed it

  // Each variable's known label, or -1, as the masks last saw them;
  // masks_fresh_: no layout since.
  std::vector<int> known_labels_;
  bool masks_fresh_ = false;
};

#endif
