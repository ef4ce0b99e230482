// Checkpoint files of a resumed run: a parse is all or nothing, whatever it
// accepts formats to a text that reads back to the same bits, and a state
// it holds is either refused by an optimiser or stepped on from without a
// read out of bounds.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "model/Adam.h"
#include "model/GradientDescent.h"
#include "model/LBFGS.h"
#include "model/TrainingCheckpoint.h"
#include "tests/fuzz/FuzzUtil.h"

namespace {

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

bool SameRecord(const IterationRecord& a, const IterationRecord& b) {
  return a.iteration == b.iteration && a.hidden == b.hidden &&
         SameBits({a.value, a.gradient_norm, a.seconds, a.auroc, a.aupr},
                  {b.value, b.gradient_norm, b.seconds, b.auroc, b.aupr});
}

// A few steps from the state restored, on a bowl, when the optimiser takes it.
void StepOn(Optimizer* optimizer, const TrainingCheckpoint& checkpoint, int n) {
  optimizer->BeginRun(n);
  std::string why;
  if (!optimizer->Restore(checkpoint.state.optimizer, &why)) {
    FUZZ_CHECK(!why.empty());
    return;
  }
  std::vector<double> x(static_cast<size_t>(n), 0.5), g(static_cast<size_t>(n));
  for (int k = 0; k < 4; ++k) {
    double f = 0.0;
    for (int i = 0; i < n; ++i) {
      g[i] = 2.0 * (x[i] - 1.0);
      f += (x[i] - 1.0) * (x[i] - 1.0);
    }
    if (!std::isfinite(f)) break;
    Evaluation at{f, g.data(), false};
    if (optimizer->Step(x.data(), at).kind != StepResult::kMoved) break;
  }
  optimizer->Keep(x.data(), true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TrainingCheckpoint checkpoint;
  if (!checkpoint.Parse("ck.txt", text)) return 0;
  FUZZ_CHECK(checkpoint.state.iteration >= 1);
  FUZZ_CHECK(checkpoint.state.unconverged_runs >= 0 && checkpoint.state.unconverged_runs <= checkpoint.state.runs);

  // Formatted and read again, the same checkpoint, and the same text.
  const std::string formatted = checkpoint.Format();
  TrainingCheckpoint again;
  FUZZ_CHECK(again.Parse("again.txt", formatted));
  FUZZ_CHECK(again.Format() == formatted);
  FUZZ_CHECK(again.data == checkpoint.data && again.options == checkpoint.options);
  FUZZ_CHECK(again.state.iteration == checkpoint.state.iteration && again.state.runs == checkpoint.state.runs);
  FUZZ_CHECK(SameBits(again.state.weights, checkpoint.state.weights));
  const auto& fields = checkpoint.state.optimizer.fields();
  FUZZ_CHECK(again.state.optimizer.fields().size() == fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    FUZZ_CHECK(again.state.optimizer.fields()[i].first == fields[i].first);
    FUZZ_CHECK(SameBits(again.state.optimizer.fields()[i].second, fields[i].second));
  }
  FUZZ_CHECK(again.history.size() == checkpoint.history.size());
  for (size_t i = 0; i < checkpoint.history.size(); ++i) {
    FUZZ_CHECK(SameRecord(again.history[i], checkpoint.history[i]));
  }

  // A run resumes on as many weights as the file holds; few, to stay quick.
  const int n = static_cast<int>(std::min<size_t>(std::max<size_t>(checkpoint.state.weights.size(), 1), 64));
  GradientDescent gradient(0.1, 1e-3);
  StepOn(&gradient, checkpoint, n);
  Adam adam(0.1, 1e-3);
  StepOn(&adam, checkpoint, n);
  for (const StopTest stop : {StopTest::kEvery, StopTest::kAccepted}) {
    for (const int memory : {1, 3}) {
      LBFGS lbfgs(memory, 1e-3, stop);
      StepOn(&lbfgs, checkpoint, n);
    }
  }
  return 0;
}
