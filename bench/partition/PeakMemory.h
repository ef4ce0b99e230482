#ifndef LANTHIX_BENCH_PARTITION_PEAKMEMORY_H
#define LANTHIX_BENCH_PARTITION_PEAKMEMORY_H

#include <fstream>
#include <string>

// The process's peak resident size in MiB, from /proc (0 where it is not
// there).
inline double PeakMebibytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    long long kb = 0;
    if (key == "VmHWM:" && status >> kb) return static_cast<double>(kb) / 1024.0;
  }
  return 0.0;
}

#endif
