#include "driver/ScoreFile.h"

#include <cstdio>

#include "driver/OutputFile.h"

bool WriteScoreFile(const std::string& content) {
  static const char kScoreFile[] = "probability_lp.txt";
  FILE* out = OpenForWriting(kScoreFile);
  if (out == nullptr) return false;
  std::fwrite(content.data(), 1, content.size(), out);
  return CloseWritten(out, kScoreFile);
}
