// The training road on an arbitrary training file: reading, the partition
// into shares (with the job buffer), graph set-up and two short training
// iterations, so that the second one runs on weights the first has moved,
// with either optimiser.
#include <cstddef>
#include <cstdint>

#include "data/DataSet.h"
#include "data/GlobalDataSet.h"
#include "driver/Config.h"
#include "driver/Estimate.h"
#include "driver/JobBuffer.h"
#include "driver/ConsoleProgress.h"
#include "driver/ScoreReport.h"
#include "model/CRFModel.h"
#include "model/Trainer.h"
#include "tests/fuzz/FuzzUtil.h"

namespace {

// The layout grows as L^3 and propagation over a triangle costs L^3 per
// message: a legal file of a few hundred labels would make one input take
// minutes. Files with more labels are read and partitioned but not trained.
const int kMaxTrainedLabels = 8;

void Train(bool hasvalue, Method method) {
  Config config;
  config.hasvalue = hasvalue;
  config.method = method;
  config.niter = 2;
  config.nbpiter = 2;
  GlobalDataSet global_set;
  if (!global_set.LoadData("train.txt", config.hasvalue)) return;
  fuzz::CheckDataSet(global_set, false);
  DataSet* data_set = AssignJobs(&global_set, 1);
  FUZZ_CHECK(data_set->num_sample == static_cast<int>(global_set.samples.size()));
  if (data_set->num_label <= kMaxTrainedLabels) {
    CRFModel model;
    model.InitTrain(data_set);
    Trainer trainer(&model, config.GetTrainOptions());
    ConsoleProgress progress;
    ConsoleScoreSink scores;
    trainer.Train(&progress, &scores);
  }
  delete data_set;
}

// Three shares, two of them serialised: the buffer sized from GetSize must
// hold every record written into it, and each record starts with its header.
void Partition() {
  Config config;
  GlobalDataSet global_set;
  if (!global_set.LoadData("train.txt", config.hasvalue)) return;
  const int n = static_cast<int>(global_set.samples.size());
  const int num_label = global_set.num_label;
  auto sink = [&](int proc, const char* buffer, long long length) {
    long long offset = 0;
    const int count = ReadInt(buffer, offset);
    FUZZ_CHECK(count == (proc == 2 ? n - 2 * (n / 3) : n / 3));
    FUZZ_CHECK(ReadInt(buffer, offset) == num_label);
    FUZZ_CHECK(length >= 16);
  };
  DataSet* data_set = AssignJobs(&global_set, 3, sink);
  FUZZ_CHECK(data_set->num_sample == n / 3);
  for (int s = n / 3; s < n; ++s) FUZZ_CHECK(global_set.samples[s] == nullptr);
  delete data_set;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::SilenceStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InScratchDir in_scratch;
  fuzz::WriteFile("train.txt", data, size);
  Train(true, Method::kGradient);
  Train(false, Method::kLbfgs);
  Partition();
  return 0;
}
