#ifndef LANTHIX_DRIVER_RUNFILES_H
#define LANTHIX_DRIVER_RUNFILES_H

#include <string>

#include "data/MappingDict.h"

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
  // Writes the dictionary, and the scores when any were kept (a run over
  // no samples scores none, and leaves the file as it was). False, with
  // "PATH: cannot write: REASON" on stderr, when either fails.
  bool Commit(const MappingDict& labels) const;

 private:
  std::string dictfile_;
  std::string scores_;
  bool scored_ = false;
};

#endif
