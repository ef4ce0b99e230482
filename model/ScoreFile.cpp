/*
 * Replaces one fixed file in the working directory with content, reporting failure on stderr.
 */
#include "model/ScoreFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool WriteScoreFile(const std::string& content) {
  static const char kScoreFile[] = "probability_lp.txt";
  FILE* out = std::fopen(kScoreFile, "w");
  if (out == nullptr) {
    std::fprintf(stderr, "%s: cannot write: %s\n", kScoreFile, std::strerror(errno));
    return false;
  }
  std::fwrite(content.data(), 1, content.size(), out);
  bool failed = std::ferror(out) != 0;
  // fclose stands first so it runs even after a write error; its flush can fail too.
  failed = std::fclose(out) != 0 || failed;
  if (failed) std::fprintf(stderr, "%s: cannot write: %s\n", kScoreFile, std::strerror(errno));
  return !failed;
}
