/*
 * Wraps stdio's open, flush and close so that a failure prints one line on stderr and comes back
 * as null or false, which the caller must act on.
 */
#include "driver/OutputFile.h"

#include <cerrno>
#include <cstring>

FILE* OpenForWriting(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) std::fprintf(stderr, "%s: cannot write: %s\n", path.c_str(), std::strerror(errno));
  return file;
}

bool FlushStandardOutput() {
  static bool reported = false;
  errno = 0;
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (failed && !reported) {
    reported = true;
    // The failed write may be an earlier one that only ferror remembers; errno, zeroed above, then
    // stays 0 and EIO stands in.
    std::fprintf(stderr, "standard output: cannot write: %s\n", std::strerror(errno != 0 ? errno : EIO));
  }
  return !failed;
}

bool CloseWritten(FILE* file, const std::string& path) {
  bool failed = std::ferror(file) != 0;
  failed = std::fclose(file) != 0 || failed;
  if (failed) std::fprintf(stderr, "%s: cannot write: %s\n", path.c_str(), std::strerror(errno));
  return !failed;
}
