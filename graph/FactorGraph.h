#ifndef LANTHIX_GRAPH_FACTORGRAPH_H
#define LANTHIX_GRAPH_FACTORGRAPH_H

#include <unordered_map>
#include <vector>

#include "graph/BufferPool.h"
#include "graph/EdgeFactorFunction.h"
#include "graph/FactorFunction.h"
#include "graph/FactorNode.h"
#include "graph/Node.h"
#include "graph/VariableNode.h"

// The factor graph of one sample: variable i is sample node i (id i),
// factor k is the k-th accepted AddEdge or AddTriangle call (id num_var + k).
// Built once, then propagated any number of times; each run starts from a
// clear step.
//
// Callers outside graph/ go through the functions of the first block: they
// set labels and unary potentials, run propagation and read marginals and
// beliefs. The fields are the graph's own; only its tests look at them.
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
  // caches: fetches variable i's node a few calls before AddEdge needs it.
  void FetchVariable(int i) const;
  // Breadth-first over all components, each from its smallest id, with one
  // queue shared by all of them.
  void GenPropagateOrder();

  // Every unary potential and every message buffer to 1/L.
  void ClearDataForSumProduct();
  void ClearDataForMaxSum();
  // Variable i's unary potential, num_label entries, to be written after the
  // clear step and before a run.
  double* Unary(int i) { return var_nodes[i].state_factor; }
  // Whether the next runs clamp the known variables.
  void SetConditioned(bool on) { conditioned = on; }
  void BeliefPropagation(int max_iter);
  void CalculateMarginal();
  void MaxSumPropagation(int max_iter);

  // After CalculateMarginal: variable i's marginal (num_label entries), and
  // factor f's joint marginal (num_label^arity entries, indexed in its
  // neighbours' order, the first slowest; null for a factor never filled).
  const double* Marginal(int i) const { return var_nodes[i].marginal; }
  const double* FactorMarginal(int f) const;
  int Degree(int i) const { return static_cast<int>(var_nodes[i].neighbors.size()); }
  int FactorArity(int f) const { return static_cast<int>(factor_nodes[f].neighbors.size()); }
  // After MaxSumPropagation: the unary potential of label y times every
  // message into variable i. On a variable of high degree the product can
  // leave the range of a double; the two below cannot.
  double MaxProductValue(int i, int y) const { return var_nodes[i].MaxProductValue(y); }
  // MaxProductValue of every label of variable i into out (num_label
  // entries): as they are while in the normal range, else all scaled by
  // one power of two, which keeps their order and ratios.
  void MaxProducts(int i, double* out) const { var_nodes[i].MaxProducts(out); }
  // MaxProducts divided by their sum, in label order: variable i's beliefs.
  void Beliefs(int i, double* out) const;

  // Propagation runs since the graph was built, and those of them that
  // used all their passes without the messages settling.
  long long runs() const { return runs_; }
  long long unconverged_runs() const { return unconverged_runs_; }

  void Clean();

  // --- The graph's own ---
  int num_var = 0;
  int num_factor = 0;
  int num_label = 0;
  int num_node = 0;
  double diff_max = 0.0;               // largest message change of the last pass
  bool conditioned = false;            // factors send one-hot messages to known variables
  VariableNode* var_nodes = nullptr;   // owned, num_var
  FactorNode* factor_nodes = nullptr;  // owned, num_factor
  Node** all_nodes = nullptr;          // owned array, indexed by node id
  Node** propagate_order = nullptr;    // owned array, breadth-first
  int factor_cnt = 0;

  FactorGraph() = default;
  FactorGraph(const FactorGraph&) = delete;
  FactorGraph& operator=(const FactorGraph&) = delete;
  ~FactorGraph() { Clean(); }

  void SetVariableStateFactor(int i, int y, double v);

 private:
  void ClearData();
  FactorNode* NextFactor(FactorFunction* func);
  // Links the factor to its variables, both ways, and records where each
  // variable keeps the factor's messages.
  void LinkFactor(FactorNode* factor, const int* vars, int count);
  // Recomputes the potential tables of the factors' functions from the
  // current weights; every run starts with it.
  void RefreshPotentials();
  // Which neighbours of each factor have a known label, for a conditioned run.
  void RefreshKnownMasks();
  // Passes alternate: even ones walk propagate_order backward, odd ones
  // forward; a pass that changes no message entry by 1e-6 or more ends it.
  template <bool kMaxSum>
  void RunPasses(int max_iter);
  // kL: the label count, or 0 for any.
  template <bool kMaxSum, int kL>
  void RunPassesFor(int max_iter);
  template <bool kMaxSum, int kL>
  void Step(Node* node);

  // Lays the message buffers out again in propagation order, each node's
  // incoming messages side by side, so a pass streams through them.
  void LayOutMessages();
  // Lays them out unless every buffer has its place already.
  void PlaceMessages();

  // Room lent to the variables' lists while factors are linked, before
  // they are moved to pool_ at their final size: a separate pool, so that
  // the room outgrown on the way goes back to the system all at once.
  template <typename T>
  void MakeRoom(NeighborList<T>* list);
  void SettleVariableLists();

  BufferPool pool_;          // every unary, marginal table and the scratch buffer
  BufferPool build_pool_;    // the variables' lists until SettleVariableLists
  BufferPool message_pool_;  // every message buffer, and nothing else
  bool messages_placed_ = true;  // no link since the last LayOutMessages
  bool laid_out_ = false;        // LayOutMessages has run
  // The buffer count of every node at the last layout, taken at the first
  // link after it (by id); empty otherwise.
  std::vector<int> placed_degree_;
  double* scratch_ = nullptr;  // the msg of every node
  // The functions with a potential table, each once, and the table each
  // last returned.
  std::vector<EdgeFactorFunction*> tabled_functions_;
  std::vector<const double*> tables_;
  std::unordered_map<const FactorFunction*, int> function_index_;  // into tabled_functions_
  // The function of the factor filled last: factors mostly share a few, and
  // one already seen needs no second look.
  const FactorFunction* last_function_ = nullptr;
  // Each variable's known label, or -1, as the factors' masks last saw them;
  // masks_fresh_: no factor was linked since.
  std::vector<int> known_labels_;
  bool masks_fresh_ = false;
  long long runs_ = 0;
  long long unconverged_runs_ = 0;
};

#endif
