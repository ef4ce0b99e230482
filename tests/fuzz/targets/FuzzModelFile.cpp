// Model files for a small model: a load changes every weight or none, and
// whatever it loads (NaN, infinities, huge values) must decode and score.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver/Evaluate.h"
#include "driver/ScoreReport.h"
#include "model/Trainer.h"
#include "tests/fuzz/FuzzModel.h"

namespace {

// Two labels, two attributes, one edge type: 23 weights.
const char kTraining[] = "+a x:1\n?b y:1\n#edge 0 1 t\n#triangle 0 1 1 1\n";
const char kTest[] = "+a x:1\n?b y:2\n?a\n#edge 0 1 t\n#edge 1 2\n#triangle 0 1 2 2\n";

fuzz::SmallModel* trained = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::SilenceStdout();
  trained = new fuzz::SmallModel(kTraining);
  fuzz::InScratchDir in_scratch;
  fuzz::WriteFile("test.txt", kTest);
  std::atexit([] { delete trained; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InScratchDir in_scratch;
  fuzz::WriteFile("model.txt", data, size);
  CRFModel& model = trained->model;
  const int n = model.num_param();
  for (int i = 0; i < n; ++i) model.weights[i] = 0.25;
  if (!model.LoadModel("model.txt")) {
    for (int i = 0; i < n; ++i) FUZZ_CHECK(model.weights[i] == 0.25);
    return 0;
  }
  FUZZ_CHECK(MakeEvaluate(&trained->config, &trained->global_set, &model) == 0);
  std::vector<double> gradient(n);
  Trainer trainer(&model, trained->config.GetTrainOptions());
  ConsoleScoreSink scores;
  trainer.CalcGradient(gradient.data(), &scores);
  FUZZ_CHECK(!trainer.output_failed());
  return 0;
}
