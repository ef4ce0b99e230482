#ifndef LANTHIX_DRIVER_RESULTSTABLE_H
#define LANTHIX_DRIVER_RESULTSTABLE_H

#include <string>

#include "data/AtomicFile.h"
#include "data/MappingDict.h"
#include "model/Predictor.h"

// The results table of a prediction (or of a training run's -scorefile),
// tab-separated: a header line "sample node status given predicted", then
// one column per label named by it, in id order; then one row per node of
// every sample: sample and node index, "known" or "hidden", the given label
// name (empty when unknown), the predicted label name and the belief of
// every label in %.17g. Names are written with \\, \t, \n and \r escaped so
// that they keep to their cell. The file appears only once it is whole;
// the path "-" is standard output (see AtomicFile for devices and pipes).
class ResultsTable {
 public:
  ResultsTable(const std::string& path, const MappingDict& labels)
      : file_(path, AtomicFile::Dash::kStandardOutput), labels_(labels) {}

  // Opens the file and writes the header; false (reported) on failure.
  bool Open();
  void Add(const SamplePrediction& prediction);
  // False (reported) when a write failed; the target is then left as it was.
  bool Commit() { return file_.Commit(); }

  // A name as the table writes it.
  static std::string Cell(const std::string& name);

 private:
  AtomicFile file_;
  const MappingDict& labels_;
};

#endif
