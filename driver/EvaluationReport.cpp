#include "driver/EvaluationReport.h"

#include "driver/OutputFile.h"

namespace {

const char kProbabilityFile[] = "probability.txt";

void PrintAccuracy(const char* prefix, int correct, int total) {
  std::printf("%sAccuracy %4d / %4d : %.6lf\n", prefix, correct, total, static_cast<double>(correct) / total);
}

}  // namespace

EvaluationReport::~EvaluationReport() {
  if (prob_ != nullptr) std::fclose(prob_);
  if (pred_ != nullptr) std::fclose(pred_);
}

bool EvaluationReport::Open() {
  pred_ = OpenForWriting(predfile_);
  if (pred_ == nullptr) return false;
  prob_ = OpenForWriting(kProbabilityFile);
  return prob_ != nullptr;
}

void EvaluationReport::Evaluated(const SampleEvaluation& evaluation) {
  const int L = evaluation.num_label;
  const int n = evaluation.sample->num_node;
  PrintAccuracy("", evaluation.correct, n);
  for (int y = 0; y < L; ++y) {
    const LabelQuality& q = (*evaluation.labels)[y];
    std::printf("%d   %.4lf   %.4lf   %.4lf\n", y, q.precision, q.recall, q.f1);
  }
  const std::vector<double>& belief = *evaluation.belief;
  for (int i = 0; i < n; ++i) {
    if (evaluation.sample->nodes[i]->label_kind == 0) {
      for (int y = 0; y < L; ++y) std::fputs("-1 ", prob_);
    } else {
      for (int y = 0; y < L; ++y) std::fprintf(prob_, "%.4lf ", belief[static_cast<size_t>(y) * n + i]);
    }
    std::fputs("\n", prob_);
  }
  for (int i = 0; i < n; ++i) std::fprintf(pred_, "%d\n", (*evaluation.prediction)[i]);
}

bool EvaluationReport::Close() {
  const bool prob_ok = CloseWritten(prob_, kProbabilityFile);
  prob_ = nullptr;
  const bool pred_ok = CloseWritten(pred_, predfile_);
  pred_ = nullptr;
  return prob_ok && pred_ok;
}

void PrintSelfEvaluation(const std::vector<Evaluator::Accuracy>& accuracies) {
  int all_correct = 0, all_total = 0;
  for (const Evaluator::Accuracy& accuracy : accuracies) {
    PrintAccuracy("", accuracy.correct, accuracy.total);
    all_correct += accuracy.correct;
    all_total += accuracy.total;
  }
  PrintAccuracy("Overall ", all_correct, all_total);
}
