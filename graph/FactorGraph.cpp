#include "graph/FactorGraph.h"

#include <algorithm>
#include <cassert>
#include <vector>

#include "graph/MatrixUtil.h"

namespace {

// On a graph far larger than the caches every step would wait for its node
// and for each buffer it reads or delivers to, one after the other; the
// walks over such graphs fetch them this many nodes ahead. A pass fetches
// the nodes kFetchNode ahead and the buffers of the ones kFetchSlots ahead.
const int kFetchFrom = 100000;  // nodes; smaller graphs mostly stay in cache
const int kFetchAhead = 8;
const int kFetchNode = 16;
const int kFetchSlots = 8;
const int kFetchFanOut = 4;  // deliveries fetched for one variable

void FetchNode(const Node* node) {
  __builtin_prefetch(node);
  __builtin_prefetch(reinterpret_cast<const char*>(node) + 64);
}

void FetchSlots(const Node* node) {
  if (node->is_factor) {
    const FactorNode* factor = static_cast<const FactorNode*>(node);
    for (const double* slot : factor->outbox) {
      if (slot != nullptr) __builtin_prefetch(slot, 1);
    }
    __builtin_prefetch(factor->messages.base());
  } else {
    const VariableNode* var = static_cast<const VariableNode*>(node);
    const int n = std::min(static_cast<int>(var->outbox.size()), kFetchFanOut);
    for (int p = 0; p < n; ++p) __builtin_prefetch(var->outbox[p], 1);
    __builtin_prefetch(var->messages.base());
    __builtin_prefetch(var->state_factor);
  }
}

}  // namespace

void FactorGraph::InitGraph(int num_var, int num_factor, int num_label) {
  assert(num_var >= 0 && num_factor >= 0 && num_label >= 0);
  Clean();
  conditioned = false;
  this->num_var = num_var;
  this->num_factor = num_factor;
  this->num_label = num_label;
  num_node = num_var + num_factor;
  var_nodes = new VariableNode[num_var];
  factor_nodes = new FactorNode[num_factor];
  all_nodes = new Node*[num_node];
  scratch_ = pool_.Doubles(num_label);
  int next_id = 0;
  for (int i = 0; i < num_var; ++i) {
    VariableNode& var = var_nodes[i];
    var.id = next_id;
    all_nodes[next_id++] = &var;
    var.Init(num_label);
    var.msg = scratch_;
    var.state_factor = pool_.Doubles(num_label);
    var.marginal = pool_.Doubles(num_label);
  }
  for (int j = 0; j < num_factor; ++j) {
    FactorNode& factor = factor_nodes[j];
    factor.id = next_id;
    all_nodes[next_id++] = &factor;
    factor.Init(num_label);
    factor.msg = scratch_;
  }
  factor_cnt = 0;
}

FactorNode* FactorGraph::NextFactor(FactorFunction* func) {
  if (factor_cnt == num_factor) return nullptr;
  assert(func != nullptr);
  FactorNode* factor = &factor_nodes[factor_cnt++];
  factor->func = func;
  if (func == last_function_) return factor;
  last_function_ = func;
  EdgeFactorFunction* tabled = dynamic_cast<EdgeFactorFunction*>(func);
  if (tabled != nullptr && function_index_.emplace(tabled, static_cast<int>(tabled_functions_.size())).second) {
    tabled_functions_.push_back(tabled);
    tables_.push_back(nullptr);
  }
  return factor;
}

void FactorGraph::LinkFactor(FactorNode* factor, const int* vars, int count) {
  // The message buffers come later, all at once, laid out in propagation
  // order (LayOutMessages); until then they are null. Buffers placed
  // already keep their content through the next layout.
  if (laid_out_ && placed_degree_.empty()) {
    placed_degree_.resize(num_node);
    for (int k = 0; k < num_node; ++k) placed_degree_[k] = static_cast<int>(all_nodes[k]->messages.size());
  }
  factor->neighbors.Borrow(pool_.Get<Node*>(count), count);
  for (int k = 0; k < count; ++k) factor->AddNeighbor(&var_nodes[vars[k]]);
  for (int k = 0; k < count; ++k) {
    VariableNode& var = var_nodes[vars[k]];
    MakeRoom(&var.neighbors);
    MakeRoom(&var.outbox);
    var.AddNeighbor(factor);
    var.outbox.push_back(nullptr);
  }
  factor->AllocateTable(&pool_);
  messages_placed_ = false;
  masks_fresh_ = false;
}

template <typename T>
void FactorGraph::MakeRoom(NeighborList<T>* list) {
  if (static_cast<int>(list->size()) < list->room()) return;
  const int room = list->room() < 2 ? 2 : 2 * list->room();
  list->Borrow(build_pool_.Get<T>(room), room);
}

void FactorGraph::SettleVariableLists() {
  if (build_pool_.empty()) return;
  Node* const* order = propagate_order != nullptr ? propagate_order : all_nodes;
  const bool fetch = num_node > kFetchFrom;
  for (int k = 0; k < num_node; ++k) {
    if (fetch && k + kFetchNode < num_node) FetchNode(order[k + kFetchNode]);
    if (fetch && k + kFetchSlots < num_node && !order[k + kFetchSlots]->is_factor) {
      const VariableNode* ahead = static_cast<const VariableNode*>(order[k + kFetchSlots]);
      __builtin_prefetch(ahead->neighbors.data());
      __builtin_prefetch(ahead->outbox.data());
    }
    Node* node = order[k];
    if (node->is_factor) continue;
    VariableNode& var = *static_cast<VariableNode*>(node);
    const int degree = static_cast<int>(var.neighbors.size());
    var.neighbors.MoveTo(pool_.Get<Node*>(degree));
    var.outbox.MoveTo(pool_.Get<double*>(degree));
  }
  build_pool_.Release();
}

void FactorGraph::AddEdge(int a, int b, FactorFunction* func) {
  FactorNode* factor = NextFactor(func);
  if (factor == nullptr) return;
  assert(a >= 0 && a < num_var && b >= 0 && b < num_var);
  const int vars[2] = {a, b};
  LinkFactor(factor, vars, 2);
}

void FactorGraph::AddTriangle(int a, int b, int c, FactorFunction* func) {
  FactorNode* factor = NextFactor(func);
  if (factor == nullptr) return;
  assert(a >= 0 && a < num_var && b >= 0 && b < num_var && c >= 0 && c < num_var);
  const int vars[3] = {a, b, c};
  LinkFactor(factor, vars, 3);
}

void FactorGraph::FetchVariable(int i) const {
  if (num_node > kFetchFrom && i >= 0 && i < num_var) FetchNode(&var_nodes[i]);
}

void FactorGraph::SetVariableLabel(int i, int label, int label_kind) {
  assert(i >= 0 && i < num_var);
  var_nodes[i].label = label;
  var_nodes[i].label_kind = label_kind;
}

const double* FactorGraph::FactorMarginal(int f) const {
  const FactorNode& factor = factor_nodes[f];
  if (factor.pair_marginal != nullptr) return factor.pair_marginal[0];
  if (factor.triple_marginal != nullptr) return factor.triple_marginal[0][0];
  return nullptr;
}

void FactorGraph::SetVariableStateFactor(int i, int y, double v) {
  assert(i >= 0 && i < num_var && y >= 0 && y < num_label);
  var_nodes[i].state_factor[y] = v;
}

void FactorGraph::GenPropagateOrder() {
  delete[] propagate_order;
  propagate_order = new Node*[num_node];
  std::vector<bool> visited(num_node, false);
  const bool fetch = num_node > kFetchFrom;
  int head = 0;
  int filled = 0;
  for (int k = 0; k < num_node; ++k) {
    if (visited[k]) continue;
    propagate_order[filled++] = all_nodes[k];
    visited[k] = true;
    while (head < filled) {
      if (fetch && head + kFetchNode < filled) FetchNode(propagate_order[head + kFetchNode]);
      if (fetch && head + kFetchAhead < filled) {
        __builtin_prefetch(propagate_order[head + kFetchAhead]->neighbors.data());
      }
      const Node* node = propagate_order[head++];
      // A neighbour's id is its place in its array (variables first, then
      // factors), and variables and factors only neighbour each other; so
      // the walk need not read the neighbours themselves, which on a large
      // graph would be a cache miss each.
      for (Node* neighbor : node->neighbors) {
        const int id = node->is_factor
                           ? static_cast<int>(static_cast<VariableNode*>(neighbor) - var_nodes)
                           : num_var + static_cast<int>(static_cast<FactorNode*>(neighbor) - factor_nodes);
        assert(id == neighbor->id);
        if (visited[id]) continue;
        propagate_order[filled++] = neighbor;
        visited[id] = true;
      }
    }
  }
  // The variables' lists are complete now: at their final size, growth
  // slack is not kept for the life of the graph.
  SettleVariableLists();
  LayOutMessages();
}

void FactorGraph::PlaceMessages() {
  if (!messages_placed_) LayOutMessages();
}

void FactorGraph::LayOutMessages() {
  const int L = num_label;
  BufferPool fresh;
  Node* const* order = propagate_order != nullptr ? propagate_order : all_nodes;
  const bool fetch = num_node > kFetchFrom;
  for (int k = 0; k < num_node; ++k) {
    if (fetch && k + kFetchNode < num_node) FetchNode(order[k + kFetchNode]);
    Node* node = order[k];
    const int degree = static_cast<int>(node->messages.size());
    if (degree == 0) continue;
    double* block = fresh.Doubles(degree * L);
    // Buffers placed before keep their content.
    const double* placed = node->messages.base();
    const int kept = placed_degree_.empty() ? degree : placed_degree_[node->id];
    if (placed != nullptr) std::copy(placed, placed + kept * L, block);
    node->messages.PlaceAt(block, L);
  }
  placed_degree_.clear();
  laid_out_ = true;
  // A variable's positions of one factor are consecutive (LinkFactor adds
  // them together), and each side delivers to its first position of the
  // other.
  for (int i = 0; i < num_var; ++i) {
    VariableNode& var = var_nodes[i];
    const int degree = static_cast<int>(var.neighbors.size());
    for (int p = 0; p < degree; ++p) {
      FactorNode* factor = static_cast<FactorNode*>(var.neighbors[p]);
      const int count = static_cast<int>(factor->neighbors.size());
      int first = 0;
      while (first < count && factor->neighbors[first] != &var) ++first;
      assert(first < count);
      var.outbox[p] = factor->messages[first];
      if (p > 0 && var.neighbors[p - 1] == factor) continue;
      for (int t = first; t < count; ++t) {
        if (factor->neighbors[t] == &var) factor->outbox[t] = var.messages[p];
      }
    }
  }
  message_pool_.Swap(fresh);
  messages_placed_ = true;
}

void FactorGraph::RefreshPotentials() {
  bool moved = false;
  for (size_t f = 0; f < tabled_functions_.size(); ++f) {
    const double* table = tabled_functions_[f]->RefreshTable();
    if (table != tables_[f]) moved = true;
    tables_[f] = table;
  }
  if (!moved) return;
  // One walk over the factors, whatever the number of functions: a table
  // moves only when its map gained codes, and then each factor of it takes
  // the new one.
  const FactorFunction* last = nullptr;
  int index = -1;
  for (int j = 0; j < factor_cnt; ++j) {
    FactorNode& factor = factor_nodes[j];
    if (factor.func != last) {
      last = factor.func;
      const auto found = function_index_.find(factor.func);
      index = found == function_index_.end() ? -1 : found->second;
    }
    if (index < 0) continue;
    int codes = 1;
    for (size_t k = 0; k < factor.neighbors.size(); ++k) codes *= num_label;
    factor.potential = tabled_functions_[index]->table_size() >= codes ? tables_[index] : nullptr;
  }
}

void FactorGraph::RefreshKnownMasks() {
  // The factors read their variables' labels from one small array, filled
  // in a single sweep: on a large graph, reaching each variable object from
  // each of its factors costs a cache miss per end. Labels rarely change
  // between runs, and when none did since the last refresh, and no factor
  // was linked, the masks stand.
  known_labels_.resize(num_var);
  bool changed = !masks_fresh_;
  for (int i = 0; i < num_var; ++i) {
    const VariableNode& var = var_nodes[i];
    // A label out of range is never clamped to (there is no entry for it).
    const bool known = var.label_kind == 0 && var.label >= 0 && var.label < num_label;
    const int code = known ? var.label : -1;
    if (known_labels_[i] != code) changed = true;
    known_labels_[i] = code;
  }
  if (!changed) return;
  for (int j = 0; j < factor_cnt; ++j) {
    FactorNode& factor = factor_nodes[j];
    unsigned char mask = 0;
    const int degree = static_cast<int>(factor.neighbors.size());
    for (int t = 0; t < degree && t < 3; ++t) {
      // A factor's neighbours are this graph's variables: their index
      // needs no visit.
      const int label = known_labels_[static_cast<const VariableNode*>(factor.neighbors[t]) - var_nodes];
      if (label < 0) continue;
      mask |= 1u << t;
      if (num_label <= 256) factor.known_label[t] = static_cast<unsigned char>(label);
    }
    factor.known_mask = mask;
  }
  masks_fresh_ = true;
}

void FactorGraph::ClearData() {
  PlaceMessages();
  const double uniform = 1.0 / num_label;
  for (int i = 0; i < num_var; ++i) {
    MatrixUtil::DoubleArrFill(var_nodes[i].state_factor, num_label, uniform);
  }
  // The pool holds the message buffers and nothing else.
  message_pool_.FillAll(uniform);
}

void FactorGraph::ClearDataForSumProduct() { ClearData(); }

void FactorGraph::ClearDataForMaxSum() { ClearData(); }

// The kind is known, so no virtual dispatch per node.
template <bool kMaxSum, int kL>
void FactorGraph::Step(Node* node) {
  if (node->is_factor) {
    static_cast<FactorNode*>(node)->GraphStep<kMaxSum, kL>(&diff_max, conditioned);
  } else {
    // The variable side of max-sum multiplies exactly as sum-product does.
    static_cast<VariableNode*>(node)->SendProducts<kL>(&diff_max);
  }
}

template <bool kMaxSum>
void FactorGraph::RunPasses(int max_iter) {
  PlaceMessages();
  if (propagate_order == nullptr) return;
  RefreshPotentials();
  if (conditioned) RefreshKnownMasks();
  switch (num_label) {
    case 2:
      RunPassesFor<kMaxSum, 2>(max_iter);
      break;
    case 3:
      RunPassesFor<kMaxSum, 3>(max_iter);
      break;
    default:
      RunPassesFor<kMaxSum, 0>(max_iter);
      break;
  }
}


template <bool kMaxSum, int kL>
void FactorGraph::RunPassesFor(int max_iter) {
  const bool fetch = num_node > kFetchFrom;
  for (int pass = 0; pass < max_iter; ++pass) {
    diff_max = 0.0;
    const int dir = pass % 2 == 0 ? -1 : 1;
    int k = dir < 0 ? num_node - 1 : 0;
    for (int done = 0; done < num_node; ++done, k += dir) {
      if (fetch && done + kFetchNode < num_node) {
        FetchNode(propagate_order[k + dir * kFetchNode]);
        FetchSlots(propagate_order[k + dir * kFetchSlots]);
      }
      Step<kMaxSum, kL>(propagate_order[k]);
    }
    if (diff_max < 1e-6) return;
  }
  if (max_iter > 0) ++unconverged_runs_;
}

void FactorGraph::BeliefPropagation(int max_iter) {
  ++runs_;
  RunPasses<false>(max_iter);
}

void FactorGraph::MaxSumPropagation(int max_iter) {
  ++runs_;
  RunPasses<true>(max_iter);
}

void FactorGraph::CalculateMarginal() {
  PlaceMessages();
  RefreshPotentials();
  // Nodes go by id and their messages lie in propagation order, so on a
  // large graph each node's messages are fetched a few nodes ahead.
  const bool fetch = num_node > kFetchFrom;
  for (int i = 0; i < num_var; ++i) {
    if (fetch && i + kFetchAhead < num_var) __builtin_prefetch(var_nodes[i + kFetchAhead].messages.base());
    var_nodes[i].CalculateMarginal();
  }
  for (int j = 0; j < num_factor; ++j) {
    if (fetch && j + kFetchAhead < num_factor) __builtin_prefetch(factor_nodes[j + kFetchAhead].messages.base());
    factor_nodes[j].CalculateMarginal();
  }
}

void FactorGraph::Beliefs(int i, double* out) const {
  MaxProducts(i, out);
  double sum = 0.0;
  for (int y = 0; y < num_label; ++y) sum += out[y];
  for (int y = 0; y < num_label; ++y) out[y] /= sum;
}

void FactorGraph::Clean() {
  delete[] var_nodes;
  delete[] factor_nodes;
  delete[] all_nodes;
  delete[] propagate_order;
  var_nodes = nullptr;
  factor_nodes = nullptr;
  all_nodes = nullptr;
  propagate_order = nullptr;
  pool_.Release();
  build_pool_.Release();
  message_pool_.Release();
  messages_placed_ = true;
  laid_out_ = false;
  placed_degree_.clear();
  scratch_ = nullptr;
  tabled_functions_.clear();
  tables_.clear();
  function_index_.clear();
  last_function_ = nullptr;
  known_labels_.clear();
  masks_fresh_ = false;
  runs_ = 0;
  unconverged_runs_ = 0;
  num_var = 0;
  num_factor = 0;
  num_label = 0;
  num_node = 0;
  factor_cnt = 0;
}
