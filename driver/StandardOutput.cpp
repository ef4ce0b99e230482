/*
 * Flushes stdout and also tests its error flag, which stays set, so an earlier failed write still
 * makes this return false.
 */
#include "driver/StandardOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool FlushStandardOutput() {
  static bool reported = false;
  errno = 0;
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (failed && !reported) {
    reported = true;
    std::fprintf(stderr, "standard output: cannot write: %s\n", std::strerror(errno != 0 ? errno : EIO));
  }
  return !failed;
}
