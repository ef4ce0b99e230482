#include "driver/OutputFile.h"

#include <cerrno>
#include <cstring>

FILE* OpenForWriting(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) std::fprintf(stderr, "%s: cannot write: %s\n", path.c_str(), std::strerror(errno));
  return file;
}

bool CloseWritten(FILE* file, const std::string& path) {
  bool failed = std::ferror(file) != 0;
  failed = std::fclose(file) != 0 || failed;
  if (failed) std::fprintf(stderr, "%s: cannot write: %s\n", path.c_str(), std::strerror(errno));
  return !failed;
}
