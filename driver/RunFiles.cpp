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
  AtomicFile dict_file(dictfile_);
  AtomicFile score_file(kScoreFileName);
  if (!dict_file.Open()) return false;
  labels.WriteMappingDict(dict_file.file());
  if (!dict_file.Close()) return false;
  if (scored_) {
    if (!score_file.Open()) return false;
    std::fwrite(scores_.data(), 1, scores_.size(), score_file.file());
    if (!score_file.Close()) return false;
  }
  return dict_file.Commit() && (!scored_ || score_file.Commit());
}
