#ifndef LANTHIX_GRAPH_LARGEARRAY_H
#define LANTHIX_GRAPH_LARGEARRAY_H

#include <cstddef>
#include <cstring>
#include <utility>

#include "graph/LargeAllocation.h"

// A fixed-size array of plain values, zero-filled, in memory from
// LargeAllocation: the graph's flat arrays, which on a big graph are the
// largest blocks of the process and are walked in large strides.
template <typename T>
class LargeArray {
 public:
  LargeArray() = default;
  explicit LargeArray(std::size_t n) { Reset(n); }
  LargeArray(const LargeArray&) = delete;
  LargeArray& operator=(const LargeArray&) = delete;
  LargeArray(LargeArray&& other) noexcept { Swap(other); }
  LargeArray& operator=(LargeArray&& other) noexcept {
    Swap(other);
    return *this;
  }
  ~LargeArray() { Free(); }

  // n zero-filled entries in place of the current ones.
  void Reset(std::size_t n) {
    Free();
    if (n == 0) return;
    data_ = static_cast<T*>(LargeAllocation::Allocate(n * sizeof(T)));
    // Fresh mappings read as zero already; malloc'ed memory does not.
    if (n * sizeof(T) < LargeAllocation::kLargeBytes) std::memset(static_cast<void*>(data_), 0, n * sizeof(T));
    size_ = n;
  }
  void Free() {
    if (data_ != nullptr) LargeAllocation::Free(data_, size_ * sizeof(T));
    data_ = nullptr;
    size_ = 0;
  }
  void Swap(LargeArray& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](std::size_t k) { return data_[k]; }
  const T& operator[](std::size_t k) const { return data_[k]; }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
};

#endif
