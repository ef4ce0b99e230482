/*
 * Appends a file to the caller's string in chunks of up to 65536 bytes; what was read before a
 * failure stays in the string.
 */
#include "data/TextFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "data/MessageStream.h"

bool ReadTextFile(const std::string& path, std::string* text) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) {
    std::fprintf(MessageStream(), "%s: cannot open: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text->append(buffer, n);
  const bool failed = std::ferror(file) != 0;
  // Saved before fclose, which may overwrite errno.
  const int error = errno;
  std::fclose(file);
  if (failed) std::fprintf(MessageStream(), "%s: cannot read: %s\n", path.c_str(), std::strerror(error));
  return !failed;
}
