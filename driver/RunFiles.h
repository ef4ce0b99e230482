#ifndef LANTHIX_DRIVER_RUNFILES_H
#define LANTHIX_DRIVER_RUNFILES_H

#include <string>
#include <vector>

#include "data/MappingDict.h"
#include "model/ScoreSink.h"

// The two files a training run leaves in its working directory: the label
// dictionary (dict.txt) and the scores of the last sample scored
// (probability_lp.txt). Both are held back while the run goes on and
// written only once it has succeeded, each beside its target, and renamed
// over the targets only once both are whole: a run that fails, is killed
// or is stopped leaves the files of the run before it.
class RunFiles {
 public:
  explicit RunFiles(const std::string& dictfile) : dictfile_(dictfile) {}

  // The content of probability_lp.txt, in place of what was kept before.
  void KeepScores(std::string rows);
  // The same from a sample's scores, formatted only when written: the rows
  // of a sample of millions of nodes take longer to format than to score,
  // and would be formatted at every evaluation. The scores are copied; the
  // sample must outlive Commit.
  void KeepScores(const SampleScores& scores);
  // Writes the dictionary, and the scores when any were kept (a run over
  // no samples scores none, and leaves the file as it was). False, with
  // "PATH: cannot write: REASON" on stderr, when either fails.
  bool Commit(const MappingDict& labels) const;

 private:
  std::string dictfile_;
  std::string scores_;
  // Kept scores not yet formatted: their sample and labels, and a copy of
  // the scores (null sample: the rows are in scores_).
  const DataSample* sample_ = nullptr;
  int num_label_ = 0;
  std::vector<double> kept_;
  bool scored_ = false;
};

#endif
