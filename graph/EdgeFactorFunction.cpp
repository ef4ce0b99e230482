#include "graph/EdgeFactorFunction.h"

#include <algorithm>
#include <cmath>
#include <cstring>

EdgeFactorFunction::EdgeFactorFunction(int num_label, double* weights,
                                       std::map<int, int>* param_index)
    : num_label(num_label), weights(weights), param_index(param_index) {}

double EdgeFactorFunction::GetValue(int y1, int y2) { return WeightExp(y1 * num_label + y2); }

double EdgeFactorFunction::GetValue(int y1, int y2, int y3) {
  return WeightExp(y1 * num_label * num_label + y2 * num_label + y3);
}

double EdgeFactorFunction::WeightExp(int code) {
  // operator[] enters a missing code with offset 0, so such a code reads the
  // block's first weight and every later lookup of it agrees.
  return std::exp(weights[(*param_index)[code]]);
}

const double* EdgeFactorFunction::RefreshTable() {
  if (param_index->size() != table_map_size_ || table_offset_.empty()) {
    const int size = param_index->empty() ? 0 : std::max(0, param_index->rbegin()->first + 1);
    table_offset_.assign(size, 0);
    int block = 0;
    // The codes in between that the map lacks are entered as GetValue would.
    for (int code = 0; code < size; ++code) {
      table_offset_[code] = (*param_index)[code];
      block = std::max(block, table_offset_[code] + 1);
    }
    table_map_size_ = param_index->size();
    table_.assign(size, 0.0);
    table_weights_.assign(block, 0.0);
    table_filled_ = false;
  }
  // Bytes, not values, are compared, so a NaN weight counts as unchanged.
  const size_t block_bytes = table_weights_.size() * sizeof(double);
  if (table_filled_ && (block_bytes == 0 || std::memcmp(table_weights_.data(), weights, block_bytes) == 0)) {
    return table_.data();
  }
  table_filled_ = true;
  if (block_bytes > 0) std::memcpy(table_weights_.data(), weights, block_bytes);
  for (size_t code = 0; code < table_.size(); ++code) {
    table_[code] = std::exp(weights[table_offset_[code]]);
  }
  return table_.data();
}
