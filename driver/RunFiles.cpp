#include "driver/RunFiles.h"

#include <cstdio>
#include <utility>

#include "data/AtomicFile.h"
#include "driver/ScoreFile.h"

void RunFiles::KeepScores(std::string rows) {
  scores_ = std::move(rows);
  scored_ = true;
}

bool RunFiles::Commit(const MappingDict& labels) const {
  AtomicFile dict(dictfile_);
  AtomicFile scores(kScoreFileName);
  if (!dict.Open()) return false;
  labels.WriteMappingDict(dict.file());
  if (!dict.Close()) return false;
  if (scored_) {
    if (!scores.Open()) return false;
    std::fwrite(scores_.data(), 1, scores_.size(), scores.file());
    if (!scores.Close()) return false;
  }
  return dict.Commit() && (!scored_ || scores.Commit());
}
