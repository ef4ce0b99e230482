/*
 * Prints accuracies and label qualities to stdout, and writes beliefs and predictions through two
 * atomic files. Open must succeed before the first Evaluated call, which writes to both handles,
 * and Close then commits them.
 */
#include "driver/EvaluationReport.h"



namespace {

const char kProbabilityFile[] = "probability.txt";

void PrintAccuracy(const char* prefix, int correct, int total) {
  std::printf("%sAccuracy %4d / %4d : %.6lf\n", prefix, correct, total, static_cast<double>(correct) / total);
}

}  // namespace

EvaluationReport::EvaluationReport(const std::string& predfile) : pred_(predfile), prob_(kProbabilityFile) {}

// When the prediction file fails, the probability file is not opened at all.
bool EvaluationReport::Open() { return pred_.Open() && prob_.Open(); }

void EvaluationReport::Evaluated(const SampleEvaluation& evaluation) {
  const int L = evaluation.num_label;
  const int n = evaluation.sample->num_node;
  PrintAccuracy("", evaluation.correct, n);
  for (int y = 0; y < L; ++y) {
    const LabelQuality& q = (*evaluation.labels)[y];
    std::printf("%d   %.4lf   %.4lf   %.4lf\n", y, q.precision, q.recall, q.f1);
  }
  FILE* prob = prob_.file();
  FILE* pred = pred_.file();
  const std::vector<double>& belief = *evaluation.belief;
  for (int i = 0; i < n; ++i) {
    if (evaluation.sample->nodes[i]->label_kind == 0) {
      for (int y = 0; y < L; ++y) std::fputs("-1 ", prob);
    } else {
      // Beliefs are stored label by label: with n = 5, label 2 of node 3 is at 2 * 5 + 3 = 13.
      for (int y = 0; y < L; ++y) std::fprintf(prob, "%.4lf ", belief[static_cast<size_t>(y) * n + i]);
    }
    std::fputs("\n", prob);
  }
  for (int i = 0; i < n; ++i) std::fprintf(pred, "%d\n", (*evaluation.prediction)[i]);
}

bool EvaluationReport::Close() {
  // Both commits run before their results are combined, so one failure does not skip the other
  // file.
  const bool prob_ok = prob_.Commit();
  const bool pred_ok = pred_.Commit();
  return prob_ok && pred_ok;
}

// The overall figure divides the sums, so large samples weigh more: 1 of 2 and 8 of 8 give 0.9,
// not the mean 0.75.
void PrintSelfEvaluation(const std::vector<Evaluator::Accuracy>& accuracies) {
  int all_correct = 0, all_total = 0;
  for (const Evaluator::Accuracy& accuracy : accuracies) {
    PrintAccuracy("", accuracy.correct, accuracy.total);
    all_correct += accuracy.correct;
    all_total += accuracy.total;
  }
  PrintAccuracy("Overall ", all_correct, all_total);
}
