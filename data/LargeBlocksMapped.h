#ifndef LANTHIX_DATA_LARGEBLOCKSMAPPED_H
#define LANTHIX_DATA_LARGEBLOCKSMAPPED_H

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Reading on threads: meanwhile large blocks are mapped for themselves and
// unmapped when freed. By default the threshold for that rises with the
// first large block freed, and the reading threads' growing arrays would
// then be carved from heaps of their own, which keep their pages once the
// arrays are joined and freed: 80 MB more at a million nodes on 8 threads.
// Afterwards the threshold is where it would have risen to, so that the
// training's large scratch is taken from the heap again and not mapped
// afresh at each evaluation.
class LargeBlocksMapped {
 public:
  LargeBlocksMapped() { Set(128 * 1024); }
  ~LargeBlocksMapped() { Set(32 * 1024 * 1024); }

 private:
  static void Set(int bytes) {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, bytes);
#else
    (void)bytes;
#endif
  }
};

#endif
