/*
 * Builds a factor graph in flat arrays indexed by id and derives the order in which propagation
 * visits its nodes. Prepare comes first, clearing the old graph and sizing the arrays; AddFactor
 * then appends factors, updating variables, degrees and function indices together. Storage starts
 * narrow and is widened as triangles or more functions arrive, so an empty arity or function array
 * stands for a default. BreadthFirstOrder reads the factors' variables and must run before
 * ReleaseFactorVariables.
 */
#include "graph/GraphTopology.h"

#include <cassert>
#include <utility>

void GraphTopology::Prepare(int num_var, int num_factor, int num_label) {
  assert(num_var >= 0 && num_factor >= 0 && num_label >= 0);
  Discard();
  num_var_ = num_var;
  num_factor_ = num_factor;
  num_label_ = num_label;
  label_.Reset(num_var);
  label_kind_.Reset(num_var);
  degree_.Reset(num_var);
  stride_ = 2;
  variables_.Reset(static_cast<size_t>(num_factor) * stride_);
  // Discard leaves this counter alone, so a version noted for an earlier graph does not match the
  // new one.
  ++label_version_;
}

// Respaces the stored pairs from two cells per factor to three: factor 2's variables move from
// cells 4 and 5 to 6 and 7. Pointers from FactorVariables do not survive this.
void GraphTopology::WidenVariables() {
  LargeArray<int32_t> wide(static_cast<size_t>(num_factor_) * 3);
  for (int f = 0; f < filled_; ++f) {
    for (int t = 0; t < 2; ++t) wide[static_cast<size_t>(f) * 3 + t] = variables_[static_cast<size_t>(f) * 2 + t];
  }
  variables_ = std::move(wide);
  stride_ = 3;
  // The factors so far are edges.
  arity_.Reset(num_factor_);
  for (int f = 0; f < filled_; ++f) arity_[f] = 2;
}

void GraphTopology::WidenFunctions() {
  wide_function_.Reset(num_factor_);
  for (int f = 0; f < filled_ && !function_.empty(); ++f) wide_function_[f] = function_[f];
  function_.Free();
}

void GraphTopology::SetVariableLabel(int i, int label, int label_kind) {
  assert(i >= 0 && i < num_var_);
  label_[i] = label;
  label_kind_[i] = static_cast<int8_t>(label_kind);
  ++label_version_;
}

int GraphTopology::FunctionIndex(FactorFunction* func) {
  // Factors come in runs of one function (a sample's edges of one type).
  if (func == last_function_) return last_index_;
  // emplace keeps an existing entry, so the new index is used only for a new function: adding A,
  // B, A gives 0, 1, 0.
  const auto found = function_index_.emplace(func, static_cast<int>(functions_.size()));
  if (found.second) functions_.push_back(func);
  // Every factor before the second function has the first: index 0, as the
  // fresh array holds.
  if (functions_.size() == 2 && function_.empty() && wide_function_.empty()) function_.Reset(num_factor_);
  // 65536 functions still fit in 16 bits as 0 .. 65535; the next one has index 65536.
  if (functions_.size() > 65536 && wide_function_.empty()) WidenFunctions();
  last_function_ = func;
  last_index_ = found.first->second;
  return last_index_;
}

void GraphTopology::AddFactor(const int* vars, int count, FactorFunction* func) {
  if (filled_ == num_factor_) return;
  assert(func != nullptr);
  // Must come before filled_ is raised: widening marks the first filled_ factors as edges, which
  // the new one may not be.
  if (count > stride_) WidenVariables();
  const int f = filled_++;
  for (int t = 0; t < count; ++t) {
    assert(vars[t] >= 0 && vars[t] < num_var_);
    variables_[static_cast<size_t>(f) * stride_ + t] = vars[t];
    ++degree_[vars[t]];
  }
  if (!arity_.empty()) arity_[f] = static_cast<uint8_t>(count);
  // This call may create or widen the index arrays, so the array to write is chosen after it.
  // While both are empty the index is 0 and needs no storing.
  const int index = FunctionIndex(func);
  if (wide_function_.empty()) {
    if (!function_.empty()) function_[f] = static_cast<uint16_t>(index);
  } else {
    wide_function_[f] = index;
  }
}

void GraphTopology::AddEdgeFactor(int a, int b, FactorFunction* func) {
  const int vars[2] = {a, b};
  AddFactor(vars, 2, func);
}

void GraphTopology::AddTriangleFactor(int a, int b, int c, FactorFunction* func) {
  const int vars[3] = {a, b, c};
  AddFactor(vars, 3, func);
}

std::vector<int32_t> GraphTopology::BreadthFirstOrder() const {
  const int num_node = node_count();
  // Each variable's factors in the order they were added, a variable that
  // a factor holds twice twice.
  std::vector<uint32_t> start(static_cast<size_t>(num_var_) + 1, 0);
  // Running sums of the degrees: 2, 1, 3 give 0, 2, 3, 6, so variable 1 has the one entry
  // adjacency[2].
  for (int i = 0; i < num_var_; ++i) start[i + 1] = start[i] + degree_[i];
  std::vector<uint32_t> adjacency(start[num_var_]);
  {
    // A moving copy of the starts, so that start keeps the bounds the walk below needs.
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (int f = 0; f < filled_; ++f) {
      for (int t = 0; t < FactorArity(f); ++t) adjacency[fill[FactorVariables(f)[t]]++] = f;
    }
  }
  std::vector<int32_t> order(num_node);
  std::vector<bool> visited(num_node, false);
  int head = 0;
  int filled = 0;
  // order is both the result and the queue, and head meets filled when a component is exhausted.
  // With variables 0, 1, 2 and one factor (id 3) over 0 and 2, it becomes 0, 3, 2, 1. An unfilled
  // factor has no links and comes out alone.
  for (int k = 0; k < num_node; ++k) {
    if (visited[k]) continue;
    order[filled++] = k;
    visited[k] = true;
    while (head < filled) {
      const int id = order[head++];
      auto visit = [&](int next) {
        if (visited[next]) return;
        // Marked when queued, not when taken, so a node reached twice enters order once and order
        // cannot overflow.
        visited[next] = true;
        order[filled++] = next;
      };
      if (id < num_var_) {
        for (uint32_t s = start[id]; s < start[id + 1]; ++s) visit(num_var_ + static_cast<int>(adjacency[s]));
      } else {
        const int f = id - num_var_;
        for (int t = 0; t < FactorArity(f); ++t) visit(FactorVariables(f)[t]);
      }
    }
  }
  return order;
}

bool GraphTopology::ReleaseFactorVariables() {
  if (filled_ != num_factor_) return false;
  variables_.Free();
  return true;
}

void GraphTopology::Discard() {
  num_var_ = num_factor_ = num_label_ = filled_ = 0;
  for (LargeArray<int32_t>* a : {&label_, &degree_, &variables_, &wide_function_}) a->Free();
  stride_ = 2;
  label_kind_.Free();
  arity_.Free();
  function_.Free();
  functions_.clear();
  function_index_.clear();
  // Without this reset, a function last used in the old graph would get its old index in the next
  // one, though functions_ is empty.
  last_function_ = nullptr;
  last_index_ = -1;
}
