#ifndef LANTHIX_DRIVER_EVALUATIONREPORT_H
#define LANTHIX_DRIVER_EVALUATIONREPORT_H

#include <cstdio>
#include <string>
#include <vector>

#include "data/AtomicFile.h"
#include "model/EvaluationSink.h"
#include "model/Evaluator.h"

// The outputs of an evaluation: per sample, its accuracy line and one line
// per label (precision, recall, F1) on stdout, one belief line per node in
// "probability.txt" ("-1 " per label for a known node) and one prediction
// line per node in the prediction file.
class EvaluationReport final : public EvaluationSink {
 public:
  explicit EvaluationReport(const std::string& predfile);
  EvaluationReport(const EvaluationReport&) = delete;
  EvaluationReport& operator=(const EvaluationReport&) = delete;

  // Opens both files; false, with the reason on stderr, when either fails.
  bool Open();
  void Evaluated(const SampleEvaluation& evaluation) override;
  // Puts each file in place; false when a write failed (reported), and a
  // file that failed is not replaced.
  bool Close();

 private:
  AtomicFile pred_;
  AtomicFile prob_;
};

// Self-evaluation on stdout: an accuracy line per sample, then the overall one.
void PrintSelfEvaluation(const std::vector<Evaluator::Accuracy>& accuracies);

#endif
