#ifndef LANTHIX_DRIVER_CHECKPOINTS_H
#define LANTHIX_DRIVER_CHECKPOINTS_H

#include <string>
#include <utility>
#include <vector>

#include "data/GlobalDataSet.h"
#include "driver/Config.h"
#include "model/TrainingCheckpoint.h"
#include "model/TrainingHistory.h"
#include "model/TrainingState.h"

// The checkpoints of a training run: written by -checkpoint, read back by
// -resume, which must find the same data and the same settings.

// A hash of everything read from the training file (the dictionaries, and
// every node, attribute, edge and triangle in order), as 16 hex digits.
std::string DataFingerprint(const GlobalDataSet& set);

// The settings that shape the weights, the files and the lines of a run, as
// a checkpoint records them: a resumed run must have them all alike.
std::vector<std::pair<std::string, std::string>> CheckpointSettings(const Config& config);

// Writes the lead's state to the -checkpoint file each time the trainer
// hands it on, with the training log's records when there is a log. On the
// other processes of a run (no path) it writes nothing.
class CheckpointWriter final : public CheckpointSink {
 public:
  CheckpointWriter(std::string path, std::string data, std::vector<std::pair<std::string, std::string>> settings,
                   TrainingHistory* history)
      : path_(std::move(path)), data_(std::move(data)), settings_(std::move(settings)), history_(history) {}
  bool Keep(const TrainingState& state) override;

 private:
  std::string path_;
  std::string data_;
  std::vector<std::pair<std::string, std::string>> settings_;
  TrainingHistory* history_;
};

// Reads the -resume file into *checkpoint and checks it against the run's
// data and settings; false, with a message naming the file and line.
bool ReadResumeFile(const Config& config, const std::string& data, TrainingCheckpoint* checkpoint);

#endif
