#ifndef LANTHIX_DRIVER_CONSOLESCORESINK_H
#define LANTHIX_DRIVER_CONSOLESCORESINK_H

#include "model/ScoreSink.h"

class RunFiles;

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
  // The score file and the console take the scores alone.
  bool NeedsBeliefs() const override { return false; }

 private:
  RunFiles* held_;
  bool written_ = false;
};

#endif
