/*
 * Writes ready-made score text through an AtomicFile, whose Commit gives the final result.
 */
#include "driver/ScoreFile.h"

#include <cstdio>

#include "data/AtomicFile.h"

bool WriteScoreFile(const std::string& content) {
  AtomicFile out(kScoreFileName);
  if (!out.Open()) return false;
  std::fwrite(content.data(), 1, content.size(), out.file());
  return out.Commit();
}
