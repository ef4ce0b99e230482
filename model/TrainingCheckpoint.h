#ifndef LANTHIX_MODEL_TRAININGCHECKPOINT_H
#define LANTHIX_MODEL_TRAININGCHECKPOINT_H

#include <string>
#include <utility>
#include <vector>

#include "model/TrainingHistory.h"
#include "model/TrainingState.h"

// A training run stopped between two evaluations, in one text file that a
// later run reads to go on from there. Every real number is written as a
// hexadecimal float (%a), so that it reads back to the same bits and the
// run resumed ends on the bytes of one never stopped.
//
//   lanthix-checkpoint 1
//   data HEX                  the training data's fingerprint
//   option NAME VALUE         the settings a resumed run must share, in order
//   iteration I               evaluations done
//   runs R U                  propagation runs so far, and those that used every pass
//   weights N                 then N lines, one weight each
//   field NAME K              the optimiser's fields: K lines each
//   history K                 the training log's records so far, one a line
//                             (iteration value gradient_norm seconds hidden auroc aupr)
//   end
class TrainingCheckpoint {
 public:
  static constexpr int kVersion = 1;

  std::string data;  // the fingerprint, as the driver made it
  std::vector<std::pair<std::string, std::string>> options;
  TrainingState state;
  std::vector<IterationRecord> history;

  // The file's text.
  std::string Format() const;
  // Writes the file beside its target, flushes it to the disk and renames
  // it over the target. False, with the reason on stderr, on failure.
  bool Save(const std::string& path) const;
  // Reads and checks the whole file; on any error ("PATH:LINE: what" on
  // stderr, see MessageStream) the result is false and the object is to be
  // thrown away.
  bool Load(const std::string& path);
  bool Parse(const std::string& path, const std::string& text);

  // Whether a run of these data and options may resume from the file read
  // from path; false, with "PATH:LINE: what" naming the first setting that
  // differs, otherwise.
  bool Fits(const std::string& path, const std::string& run_data,
            const std::vector<std::pair<std::string, std::string>>& run_options) const;

 private:
  // The line of each option and of the data line, as Parse found them.
  std::vector<int> option_lines_;
  int data_line_ = 0;
};

#endif
