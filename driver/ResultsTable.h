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
// that they keep to their cell. A target whose name ends in ".csv" (in any
// case) gets the same columns and numbers as comma-separated values
// instead, names as they are, quoted where RFC 4180 needs it. The file
// appears only once it is whole; the path "-" is standard output, always
// tab-separated (see AtomicFile for devices and pipes).
class ResultsTable {
 public:
  enum class Format { kTabs, kCsv };

  ResultsTable(const std::string& path, const MappingDict& labels)
      : file_(path, AtomicFile::Dash::kStandardOutput), labels_(labels), format_(FormatOf(path)) {}

  // The format the table takes for a target, by its name alone.
  static Format FormatOf(const std::string& path);

  // Opens the file and writes the header; false (reported) on failure.
  bool Open();
  void Add(const SamplePrediction& prediction);
  // False (reported) when a write failed; the target is then left as it was.
  bool Commit() { return file_.Commit(); }

  // A name as the tab-separated table writes it.
  static std::string Cell(const std::string& name);
  // A name as the CSV table writes it: in double quotes, its quotes doubled,
  // when it holds a comma, a quote or a line end; as it is otherwise.
  static std::string CsvField(const std::string& name);

 private:
  std::string Name(const std::string& name) const;

  AtomicFile file_;
  const MappingDict& labels_;
  Format format_;
};

#endif
