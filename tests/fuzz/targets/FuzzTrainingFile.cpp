// The training road on an arbitrary training file: reading (with the
// program's bounds and with small ones), the partition into shares (with the
// job buffer), graph set-up and two short training iterations, so that the
// second one runs on weights the first has moved, with either optimiser.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "data/DataSet.h"
#include "data/GlobalDataSet.h"
#include "data/Tokenizer.h"
#include "driver/Config.h"
#include "driver/ShareCut.h"
#include "driver/ShareRecord.h"
#include "driver/ConsoleProgress.h"
#include "driver/ConsoleScoreSink.h"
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
  DataSet* data_set = CutShares(&global_set, 1);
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
  DataSet* data_set = CutShares(&global_set, 3, sink);
  FUZZ_CHECK(data_set->num_sample == n / 3);
  for (int s = n / 3; s < n; ++s) FUZZ_CHECK(global_set.samples[s] == nullptr);
  delete data_set;
}

// The reader drops no factor line, and its bounds refuse exactly the files
// with a longer line or a larger sample: with small ones a file reads when
// it reads with the program's and stays within them.
void Bounds(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t longest = 0;
  long long factor_lines = 0;
  std::vector<std::string_view> tokens;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    longest = std::max(longest, line.size());
    Tokenizer::Tokenize(line, &tokens);
    if (!tokens.empty() && (tokens[0] == "#edge" || tokens[0] == "#triangle")) ++factor_lines;
    start = end + 1;
  }
  GlobalDataSet whole;
  const bool read = whole.LoadData("train.txt", true);
  size_t most_nodes = 0;
  long long factors = 0;
  for (const DataSample* sample : whole.samples) {
    most_nodes = std::max(most_nodes, sample->nodes.size());
    factors += static_cast<long long>(sample->edges.size() + sample->triangles.size());
  }
  if (read) FUZZ_CHECK(factors == factor_lines);
  ReadLimits limits;
  limits.max_line = 64;
  limits.max_nodes = 4;
  GlobalDataSet bounded;
  FUZZ_CHECK(bounded.LoadData("train.txt", true, limits) == (read && longest <= 64 && most_nodes <= 4));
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
  Bounds(data, size);
  return 0;
}
