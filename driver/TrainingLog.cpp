/*
 * Turns a training history into JSON lines, one per evaluation and a closing one for the outcome.
 * The whole text is built before the file is opened, and every floating-point value passes through
 * Number, so that each line stays valid JSON.
 */
#include "driver/TrainingLog.h"

#include <cmath>
#include <cstdio>

#include "data/AtomicFile.h"
#include "model/TrainingHistory.h"

namespace {

// A JSON number, or null for what JSON cannot hold (NaN, infinities).
std::string Number(double x) {
  if (!std::isfinite(x)) return "null";
  // The longest text %.17g gives is 24 characters, as in -1.7976931348623157e+308, so 32 hold it
  // with its terminator.
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", x);
  return text;
}

const char* NotFiniteWord(NotFiniteValue what) {
  switch (what) {
    case NotFiniteValue::kValue: return "value";
    case NotFiniteValue::kGradient: return "gradient";
    case NotFiniteValue::kGradientNorm: return "gradient_norm";
  }
  return "unknown";
}

std::string Record(const IterationRecord& record) {
  std::string line = "{\"iteration\": " + std::to_string(record.iteration) + ", \"value\": " + Number(record.value) +
                     ", \"gradient_norm\": " + Number(record.gradient_norm) + ", \"seconds\": " +
                     Number(record.seconds);
  if (record.hidden > 0) {
    line += ", \"hidden\": " + std::to_string(record.hidden) + ", \"auroc\": " + Number(record.auroc) +
            ", \"aupr\": " + Number(record.aupr);
  }
  return line + "}\n";
}

std::string End(TrainingHistory& history) {
  const TrainingEnd& end = history.end();
  const std::vector<IterationRecord>& records = history.records();
  // The first case that holds wins: a run that never ended is failed, then a non-finite value,
  // then the optimizer's failure, which replaces the stop reason below.
  std::string how = !end.ended ? "failed" : end.not_finite ? "not_finite" : StopReasonWord(end.reason);
  if (end.ended && !end.not_finite && end.optimizer_failed) how = "optimizer_failed";
  std::string line = "{\"end\": \"" + how + "\", \"iteration\": " +
                     std::to_string(end.ended ? end.iteration : static_cast<int>(records.size())) +
                     ", \"seconds\": " + Number(records.empty() ? 0.0 : records.back().seconds);
  if (end.not_finite) line += std::string(", \"not_finite\": \"") + NotFiniteWord(end.what) + "\"";
  line += ", \"propagation_runs\": " + std::to_string(end.runs) + ", \"unconverged_runs\": " +
          std::to_string(end.unconverged_runs);
  return line + "}\n";
}

}  // namespace

std::string FormatTrainingLog(TrainingHistory& history) {
  std::string text;
  for (const IterationRecord& record : history.records()) text += Record(record);
  return text + End(history);
}

bool WriteTrainingLog(const std::string& path, TrainingHistory& history) {
  const std::string text = FormatTrainingLog(history);
  AtomicFile out(path);
  if (!out.Open()) return false;
  std::fwrite(text.data(), 1, text.size(), out.file());
  return out.Commit();
}
