#ifndef LANTHIX_DRIVER_SCOREREPORT_H
#define LANTHIX_DRIVER_SCOREREPORT_H

#include <string>

#include "model/ScoreSink.h"

class RunFiles;

// The text of a sample's scoring: its ranking line, and the content of
// probability_lp.txt, one line per node ("-1 " per label for a known node,
// the stored label and the score for a hidden one).
std::string FormatRanking(const SampleScores& scores);
std::string FormatScoreRows(const SampleScores& scores);

// Scoring output of a single process: each ranking line on stdout, and
// the scores of the last sample of each evaluation for probability_lp.txt.
// With held, a training run's files, they are kept there until the run
// ends. Without, the file is rewritten at once; the first sample is written
// too, so that an unwritable file stops training at its first attempt; the
// samples in between are not written at all, since the last one would
// replace them before anyone could read them.
class ConsoleScoreSink final : public ScoreSink {
 public:
  explicit ConsoleScoreSink(RunFiles* held = nullptr) : held_(held) {}
  bool Scored(const SampleScores& scores) override;

 private:
  RunFiles* held_;
  bool written_ = false;
};

#endif
