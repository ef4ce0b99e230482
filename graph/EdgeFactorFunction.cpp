/*
 * Turns a label code into the exp of a weight, either per call through GetValue or for all codes
 * at once through RefreshTable. Both read the caller's weights and offsets in place, so these must
 * outlive the object.
 */
#include "graph/EdgeFactorFunction.h"

#include <algorithm>
#include <cmath>
#include <cstring>

EdgeFactorFunction::EdgeFactorFunction(int num_label, double* weights, const std::vector<int>* offset)
    : num_label(num_label), weights(weights), offset(offset) {}

double EdgeFactorFunction::GetValue(int y1, int y2) { return WeightExp(y1 * num_label + y2); }

double EdgeFactorFunction::GetValue(int y1, int y2, int y3) {
  return WeightExp(y1 * num_label * num_label + y2 * num_label + y3);
}

double EdgeFactorFunction::Weight(int code) const {
  // A code outside the offsets falls back to the block's first weight.
  const bool covered = code >= 0 && code < static_cast<int>(offset->size());
  return weights[covered ? (*offset)[code] : 0];
}

double EdgeFactorFunction::WeightExp(int code) const { return std::exp(Weight(code)); }

const double* EdgeFactorFunction::RefreshTable() {
  if (!table_sized_ || table_.size() != offset->size()) {
    int block = 0;
    // The block reaches to the largest offset: offsets 0, 2, 1 give 3 weights to copy and compare.
    for (int o : *offset) block = std::max(block, o + 1);
    table_.assign(offset->size(), 0.0);
    table_weights_.assign(block, 0.0);
    table_sized_ = true;
    table_filled_ = false;
  }
  // Bytes, not values, are compared, so a NaN weight counts as unchanged.
  const size_t block_bytes = table_weights_.size() * sizeof(double);
  // The exps are recomputed only when a weight's bytes differ from the copy taken at the last
  // fill.
  if (table_filled_ && (block_bytes == 0 || std::memcmp(table_weights_.data(), weights, block_bytes) == 0)) {
    return table_.data();
  }
  table_filled_ = true;
  if (block_bytes > 0) std::memcpy(table_weights_.data(), weights, block_bytes);
  const int* offsets = offset->data();
  for (size_t code = 0; code < table_.size(); ++code) table_[code] = std::exp(weights[offsets[code]]);
  return table_.data();
}
