/*
 * Turns a label code into exp of a weight, one code at a time or as a table over all of them. A
 * code goes through codes to an offset, and the offset picks the weight to exponentiate. Single
 * lookups read the weights on each call, while the table keeps a copy of the block it came from
 * and is recomputed when that copy no longer matches.
 */
#include "model/WeightPotential.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Offsets are looked up this many codes at a time when a table is filled.
const int kFillCodes = 256;

}  // namespace

// Only the address of listed_ is taken here, so it does not matter that codes is initialised
// before that member is constructed.
WeightPotential::WeightPotential(int num_label, double* weights, const std::vector<int>* offset)
    : num_label(num_label), weights(weights), codes(&listed_), listed_(offset) {}

WeightPotential::WeightPotential(int num_label, double* weights, const CodeOffsets* codes)
    : num_label(num_label), weights(weights), codes(codes), listed_(nullptr) {}

int WeightPotential::ListedOffsets::block_size() const {
  int block = 0;
  // Several codes may share an offset, so the size is the largest offset plus one: offsets 0, 1,
  // 1, 2 give 3, and an empty list gives 0.
  for (int o : *offset_) block = std::max(block, o + 1);
  return block;
}

void WeightPotential::ListedOffsets::Fill(int first, int count, int* out) const {
  std::copy(offset_->data() + first, offset_->data() + first + count, out);
}

double WeightPotential::GetValue(int y1, int y2) { return WeightExp(y1 * num_label + y2); }

double WeightPotential::GetValue(int y1, int y2, int y3) {
  return WeightExp(y1 * num_label * num_label + y2 * num_label + y3);
}

double WeightPotential::Weight(int code) const {
  int offset = 0;
  if (code >= 0 && code < codes->num_codes()) codes->Fill(code, 1, &offset);
  return weights[offset];
}

double WeightPotential::WeightExp(int code) const { return std::exp(Weight(code)); }

const double* WeightPotential::RefreshTable() {
  const size_t num_codes = static_cast<size_t>(codes->num_codes());
  if (!table_sized_ || table_.size() != num_codes) {
    table_.assign(num_codes, 0.0);
    table_weights_.assign(codes->block_size(), 0.0);
    table_sized_ = true;
    // The zeros just assigned are no result: a block of zero weights would match the zeroed copy,
    // and the table would be returned holding 0 where exp(0) is 1.
    table_filled_ = false;
  }
  // Bytes, not values, are compared, so a NaN weight counts as unchanged.
  const size_t block_bytes = table_weights_.size() * sizeof(double);
  if (table_filled_ && (block_bytes == 0 || std::memcmp(table_weights_.data(), weights, block_bytes) == 0)) {
    return table_.data();
  }
  table_filled_ = true;
  if (block_bytes > 0) std::memcpy(table_weights_.data(), weights, block_bytes);
  int offsets[kFillCodes];
  // Offsets go through a fixed buffer on the stack, so no full list of them is needed: 600 codes
  // are filled as 256, 256 and 88.
  for (size_t first = 0; first < table_.size(); first += kFillCodes) {
    const int count = static_cast<int>(std::min<size_t>(kFillCodes, table_.size() - first));
    codes->Fill(static_cast<int>(first), count, offsets);
    for (int k = 0; k < count; ++k) table_[first + k] = std::exp(weights[offsets[k]]);
  }
  return table_.data();
}
