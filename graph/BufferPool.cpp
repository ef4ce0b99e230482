/*
 * Hands out zeroed runs of 8-byte words from the end of the last block, adding a block when a
 * request doesn't fit. Blocks never move once allocated, so earlier pointers hold until Release.
 * Swap exchanges the blocks along with their counters.
 */
#include "graph/BufferPool.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

#include "graph/LargeAllocation.h"

namespace {

const std::size_t kFirstBlock = 64;
const std::size_t kLargestBlock = std::size_t(1) << 20;  // 8 MiB

}  // namespace

void* BufferPool::Take(int n) {
  assert(n >= 0);
  const std::size_t words = static_cast<std::size_t>(n);
  if (used_ + words > capacity_) {
    // A new block matches the total so far, within the two limits, unless the request is larger:
    // Take(10) on an empty pool makes 64 words, and Take(60) then adds another 64, leaving 54
    // unused.
    const std::size_t size = std::max(words, std::min(std::max(total_, kFirstBlock), kLargestBlock));
    blocks_.push_back(LargeAllocation::Allocate(size * sizeof(double)));
    sizes_.push_back(size);
    used_ = 0;
    capacity_ = size;
    total_ += size;
  }
  void* p = static_cast<char*>(blocks_.back()) + used_ * sizeof(double);
  used_ += words;
  std::memset(p, 0, words * sizeof(double));
  return p;
}

void BufferPool::Release() {
  for (std::size_t b = 0; b < blocks_.size(); ++b) {
    LargeAllocation::Release(blocks_[b], sizes_[b] * sizeof(double));
  }
  blocks_.clear();
  sizes_.clear();
  used_ = capacity_ = total_ = 0;
}

void BufferPool::FillAll(double v) {
  for (std::size_t b = 0; b < blocks_.size(); ++b) {
    double* words = static_cast<double*>(blocks_[b]);
    const std::size_t n = b + 1 == blocks_.size() ? used_ : sizes_[b];
    std::fill(words, words + n, v);
  }
}

void BufferPool::Swap(BufferPool& other) {
  blocks_.swap(other.blocks_);
  sizes_.swap(other.sizes_);
  std::swap(used_, other.used_);
  std::swap(capacity_, other.capacity_);
  std::swap(total_, other.total_);
}
