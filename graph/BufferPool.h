#ifndef LANTHIX_GRAPH_BUFFERPOOL_H
#define LANTHIX_GRAPH_BUFFERPOOL_H

#include <cstddef>
#include <vector>

// The buffers of one graph's nodes, carved out of a few large blocks instead
// of one heap allocation each. Pointers stay valid until the pool is
// released; nothing is freed piecemeal. Blocks grow with the pool, so a graph
// of ten nodes takes one small block and one of millions takes a few hundred
// large ones.
class BufferPool {
 public:
  BufferPool() = default;
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;
  ~BufferPool() { Release(); }

  // n doubles, zero-filled.
  double* Doubles(int n) { return Get<double>(n); }
  // n zero-filled entries of a table's index: row pointers and the like.
  template <typename T>
  T* Get(int n) {
    static_assert(sizeof(T) == sizeof(double) && alignof(T) <= alignof(double),
                  "pool entries are one word each");
    return static_cast<T*>(Take(n));
  }
  void Release();
  bool empty() const { return blocks_.empty(); }
  // Writes v over every word handed out so far, block by block (and over
  // the unused ends of blocks, which nobody reads).
  void FillAll(double v);
  void Swap(BufferPool& other);

 private:
  void* Take(int words);

  std::vector<void*> blocks_;
  std::vector<std::size_t> sizes_;  // words in each block
  std::size_t used_ = 0;      // words used in the last block
  std::size_t capacity_ = 0;  // words in the last block
  std::size_t total_ = 0;     // words in all blocks
};

#endif
