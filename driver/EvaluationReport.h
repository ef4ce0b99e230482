#ifndef LANTHIX_DRIVER_EVALUATIONREPORT_H
#define LANTHIX_DRIVER_EVALUATIONREPORT_H

#include <cstdio>
#include <string>
#include <vector>

#include "model/EvaluationSink.h"
#include "model/Evaluator.h"

// The outputs of an evaluation: per sample, its accuracy line and one line
// per label (precision, recall, F1) on stdout, one belief line per node in
// "probability.txt" ("-1 " per label for a known node) and one prediction
// line per node in the prediction file.
class EvaluationReport final : public EvaluationSink {
 public:
  explicit EvaluationReport(const std::string& predfile) : predfile_(predfile) {}
  EvaluationReport(const EvaluationReport&) = delete;
  EvaluationReport& operator=(const EvaluationReport&) = delete;
  ~EvaluationReport();

  // Opens both files; false, with the reason on stderr, when either fails.
  bool Open();
  void Evaluated(const SampleEvaluation& evaluation) override;
  // Closes both files; false when a write or a close failed (reported).
  bool Close();

 private:
  std::string predfile_;
  FILE* pred_ = nullptr;
  FILE* prob_ = nullptr;
};

// Self-evaluation on stdout: an accuracy line per sample, then the overall one.
void PrintSelfEvaluation(const std::vector<Evaluator::Accuracy>& accuracies);

#endif
