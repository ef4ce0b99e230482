#include "graph/LargeAllocation.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

const std::size_t kLargePage = std::size_t(2) << 20;

std::size_t RoundUp(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

// A mapping of `bytes` starting on a large-page boundary: map one large page
// more than asked, then give back the ends around the aligned part.
void* MapAligned(std::size_t bytes) {
  const std::size_t length = RoundUp(bytes, kLargePage);
  void* mapped =
      mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = RoundUp(start, kLargePage);
  if (aligned > start) munmap(mapped, aligned - start);
  const std::size_t tail = kLargePage - (aligned - start);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
  void* p = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  // Only advice: where large pages are off, this fails and nothing changes.
  madvise(p, length, MADV_HUGEPAGE);
#endif
  return p;
}

}  // namespace

void* LargeAllocation::Allocate(std::size_t bytes) {
  void* p = bytes >= kLargeBytes ? MapAligned(bytes) : std::malloc(bytes == 0 ? 1 : bytes);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void LargeAllocation::Free(void* p, std::size_t bytes) {
  if (p == nullptr) return;
  if (bytes >= kLargeBytes) {
    munmap(p, RoundUp(bytes, kLargePage));
  } else {
    std::free(p);
  }
}

void LargeAllocation::ReleaseFreePages() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}
