#ifndef LANTHIX_GRAPH_LARGEALLOCATION_H
#define LANTHIX_GRAPH_LARGEALLOCATION_H

#include <cstddef>

// Memory for the big arrays of a graph: its node arrays and its pools'
// blocks. A graph of millions of nodes is walked in an order that jumps
// across hundreds of megabytes, and with small pages most of those jumps
// miss the address-translation cache too. Allocations from kLargeBytes up
// therefore get their own mapping, aligned to and advised for the system's
// large pages; smaller ones come from malloc as usual. Fresh mappings read
// as zero.
class LargeAllocation {
 public:
  static constexpr std::size_t kLargeBytes = std::size_t(4) << 20;

  // Throws std::bad_alloc when the memory is not there.
  static void* Allocate(std::size_t bytes);
  // bytes: what was asked of Allocate for p.
  static void Free(void* p, std::size_t bytes);
  // Gives the pages of the heap's free blocks back to the system. Blocks
  // freed between the steps of a large graph's work stay resident in the
  // heap, a hole no later block of their size may fit; an evaluation that
  // frees megabytes of scratch would raise the process's size by them at
  // each one.
  static void ReleaseFreePages();
};

#endif
