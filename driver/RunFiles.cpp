/*
 * Holds a run's latest scores in memory and writes them with the dictionary at the end. Each
 * KeepScores replaces what the other kept, and sample_ tells Commit which form is current: null
 * for finished rows, set for scores still to format.
 */
#include "driver/RunFiles.h"

#include <cstdio>
#include <utility>

#include "data/AtomicFile.h"
#include "driver/ScoreFile.h"
#include "driver/ScoreReport.h"

void RunFiles::KeepScores(std::string rows) {
  scores_ = std::move(rows);
  sample_ = nullptr;
  scored_ = true;
}

void RunFiles::KeepScores(const SampleScores& scores) {
  sample_ = scores.sample;
  num_label_ = scores.num_label;
  kept_.assign(scores.score->begin(), scores.score->end());
  // Swapping with an empty string frees the old rows' memory, which clear() need not do.
  std::string().swap(scores_);
  scored_ = true;
}

bool RunFiles::Commit(const MappingDict& labels) const {
  AtomicFile dict_file(dictfile_);
  AtomicFile score_file(kScoreFileName);
  if (!dict_file.Open()) return false;
  labels.WriteMappingDict(dict_file.file());
  // Both files are closed, with their errors known, before either is renamed.
  if (!dict_file.Close()) return false;
  if (scored_) {
    if (!score_file.Open()) return false;
    std::string formatted;
    if (sample_ != nullptr) {
      SampleScores kept;
      kept.sample = sample_;
      kept.num_label = num_label_;
      kept.score = &kept_;
      formatted = FormatScoreRows(kept);
    }
    const std::string& rows = sample_ != nullptr ? formatted : scores_;
    std::fwrite(rows.data(), 1, rows.size(), score_file.file());
    if (!score_file.Close()) return false;
  }
  return dict_file.Commit() && (!scored_ || score_file.Commit());
}
