#ifndef LANTHIX_GRAPH_GRAPHTOPOLOGY_H
#define LANTHIX_GRAPH_GRAPHTOPOLOGY_H

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "graph/FactorFunction.h"
#include "graph/LargeArray.h"

// The shape of one sample's factor graph, and nothing of propagation:
// variable i is sample node i (id i), with its label; factor k is the k-th
// accepted edge or triangle (id num_var + k), over two or three variables,
// with its potential. Ids index every array here, from the start; the
// order in which propagation visits the nodes is computed here too, while
// the messages live in MessageLayout.
class GraphTopology {
 public:
  // One edge factor for AddEdgeFactors.
  struct Edge {
    int a;
    int b;
    FactorFunction* func;
  };

  // A graph of num_var variables (hidden, label 0), room for num_factor
  // factors, num_label labels; whatever was here before is gone.
  void Prepare(int num_var, int num_factor, int num_label);
  // label_kind 0: known, clamped to label in a clamped run.
  void SetVariableLabel(int i, int label, int label_kind);
  // Counts the calls of SetVariableLabel (and Prepare): what depends on the
  // known labels is up to date while it stands.
  long long label_version() const { return label_version_; }
  // Both are ignored once num_factor factors have been filled.
  void AddEdgeFactor(int a, int b, FactorFunction* func);
  void AddTriangleFactor(int a, int b, int c, FactorFunction* func);
  // AddEdgeFactor of edge_at(e) for e = 0 .. count - 1 (edge_at gives an
  // Edge). A graph far larger than the caches reaches its variables out of
  // order; here the variables of the edge a few ahead are fetched, so that
  // the misses overlap.
  template <typename EdgeAt>
  void AddEdgeFactors(size_t count, const EdgeAt& edge_at);
  // Breadth-first over all components, each from its smallest id, with one
  // queue shared by all of them: node ids in the order propagation visits
  // them.
  std::vector<int32_t> BreadthFirstOrder() const;
  // Releases every array; the graph is empty until the next Prepare.
  void Discard();
  // Frees the factors' variables once every declared factor is filled and
  // laid out, for a graph that is only propagated and read from then on:
  // on a large graph they are as large as a tenth of all the training
  // takes. FactorVariables and BreadthFirstOrder may not be called after;
  // the layout holds the same links. False, with nothing freed, while some
  // factor is unfilled.
  bool ReleaseFactorVariables();
  bool has_factor_variables() const { return !variables_.empty() || num_factor_ == 0; }

  int variable_count() const { return num_var_; }
  int factor_count() const { return num_factor_; }  // as declared to Prepare
  int filled_factor_count() const { return filled_; }
  int label_count() const { return num_label_; }
  int node_count() const { return num_var_ + num_factor_; }
  // A graph of more nodes is far larger than the caches: its set-up and
  // its passes fetch ahead what they will touch.
  static constexpr int kFetchFrom = 100000;

  // Positions of variable i in all factors (a variable a factor holds
  // twice counts twice).
  int Degree(int i) const { return degree_[i]; }
  // 2 or 3, or 0 for a factor never filled.
  int FactorArity(int f) const { return arity_.empty() ? (f < filled_ ? 2 : 0) : arity_[f]; }
  // Factor f's variables in argument order, FactorArity(f) of them, while
  // has_factor_variables.
  const int32_t* FactorVariables(int f) const { return &variables_[static_cast<size_t>(f) * stride_]; }
  // Index of factor f's function in functions().
  int FactorFunctionIndex(int f) const {
    if (!wide_function_.empty()) return wide_function_[f];
    return function_.empty() ? 0 : function_[f];
  }
  // Every function some factor has, each once, in the order first added.
  const std::vector<FactorFunction*>& functions() const { return functions_; }
  // Variable i's known label, or -1 when it is hidden or its label is out
  // of range (no entry to clamp it to).
  int KnownLabel(int i) const {
    return label_kind_[i] == 0 && label_[i] >= 0 && label_[i] < num_label_ ? label_[i] : -1;
  }

 private:
  static constexpr size_t kFetchEdges = 8;

  void AddFactor(const int* vars, int count, FactorFunction* func);
  int FunctionIndex(FactorFunction* func);
  // Room for three variables per factor, for the first triangle: a graph
  // of edges alone keeps two.
  void WidenVariables();
  // Room for function indices beyond 16 bits, for the function that needs
  // it.
  void WidenFunctions();
  // Fetches what AddFactor will touch of variable i.
  void FetchVariable(int i) const {
    if (node_count() > kFetchFrom && i >= 0 && i < num_var_) __builtin_prefetch(&degree_[i], 1);
  }

  int num_var_ = 0;
  int num_factor_ = 0;
  int num_label_ = 0;
  long long label_version_ = 0;
  int filled_ = 0;
  LargeArray<int32_t> label_;
  LargeArray<int8_t> label_kind_;
  LargeArray<int32_t> degree_;
  LargeArray<int32_t> variables_;  // stride_ per factor
  int stride_ = 2;
  LargeArray<uint8_t> arity_;  // from the first triangle on; before, every filled factor is an edge
  // Function indices: none while the graph has one function (a sample of
  // one edge type: every index is 0), then 16 bits each until there are
  // more functions than they count.
  LargeArray<uint16_t> function_;
  LargeArray<int32_t> wide_function_;  // from then on
  std::vector<FactorFunction*> functions_;
  std::unordered_map<const FactorFunction*, int> function_index_;
  const FactorFunction* last_function_ = nullptr;
  int last_index_ = -1;
};

template <typename EdgeAt>
void GraphTopology::AddEdgeFactors(size_t count, const EdgeAt& edge_at) {
  for (size_t e = 0; e < count; ++e) {
    if (e + kFetchEdges < count) {
      const Edge ahead = edge_at(e + kFetchEdges);
      FetchVariable(ahead.a);
      FetchVariable(ahead.b);
    }
    const Edge edge = edge_at(e);
    AddEdgeFactor(edge.a, edge.b, edge.func);
  }
}

#endif
