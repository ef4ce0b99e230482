/*
 * Passes a sample's scores to the held files or the score file, then prints its ranking; a failed
 * file write returns before the ranking is printed.
 */
#include "driver/ConsoleScoreSink.h"

#include <cstdio>

#include "driver/RunFiles.h"
#include "driver/ScoreFile.h"
#include "driver/ScoreReport.h"
#include "driver/StandardOutput.h"

bool ConsoleScoreSink::Scored(const SampleScores& scores) {
  const bool last = scores.index + 1 == scores.count;
  if (held_ != nullptr) {
    if (last) held_->KeepScores(scores);
  } else if (!written_ || last) {
    if (!WriteScoreFile(FormatScoreRows(scores))) return false;
    // Set only after a successful write, so a failed first write leaves the next call to try
    // again.
    written_ = true;
  }
  std::fputs(FormatRanking(scores).c_str(), stdout);
  return FlushStandardOutput();
}
