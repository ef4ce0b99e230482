// Model files of the prediction road: a load is all or nothing, and
// whatever it accepts lays out, decodes a small test file and saves back
// to the same bytes it would read again.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "data/GlobalDataSet.h"
#include "driver/Predict.h"
#include "model/ModelArchive.h"
#include "model/TrainOptions.h"
#include "model/WeightLayout.h"
#include "tests/fuzz/FuzzUtil.h"

namespace {

const char kTest[] = "+a x:1\n?b y:2\n?\n#edge 0 1 t\n#edge 1 2\n#triangle 0 1 2 2\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InScratchDir in_scratch;
  fuzz::WriteFile("test.txt", kTest);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InScratchDir in_scratch;
  fuzz::WriteFile("model.txt", data, size);
  ModelArchive archive;
  archive.nbpiter = -7;
  if (!archive.Load("model.txt")) {
    FUZZ_CHECK(archive.nbpiter == -7 && archive.weights.empty() && archive.label_dict.GetSize() == 0);
    return 0;
  }
  FUZZ_CHECK(archive.label_dict.GetSize() == archive.num_label);
  FUZZ_CHECK(archive.attrib_dict.GetSize() == archive.num_attrib_type);
  FUZZ_CHECK(archive.edge_type_dict.GetSize() == archive.num_edge_type ||
             (archive.edge_type_dict.GetSize() == 0 && archive.num_edge_type == 1));
  for (const double w : archive.weights) FUZZ_CHECK(std::isfinite(w));
  WeightLayout layout;
  layout.Build(archive.num_label, archive.num_attrib_type, archive.num_edge_type);
  FUZZ_CHECK(static_cast<size_t>(layout.num_param) == archive.weights.size());

  // Saved and read again, the archive is the same.
  FUZZ_CHECK(archive.Save("again.txt"));
  ModelArchive again;
  FUZZ_CHECK(again.Load("again.txt"));
  FUZZ_CHECK(again.weights == archive.weights && again.label_dict.keys == archive.label_dict.keys);
  FUZZ_CHECK(again.attrib_dict.keys == archive.attrib_dict.keys);

  // Small models only: decoding cost grows as L^3.
  if (archive.num_label > 8 || archive.nbpiter > 20) return 0;
  GlobalDataSet test;
  SampleReader::Unseen unseen;
  if (!test.LoadPredictionData("test.txt", archive.hasvalue, archive.label_dict, archive.attrib_dict,
                               archive.edge_type_dict, &unseen)) {
    return 0;
  }
  fuzz::CheckDataSet(test, true);
  Potentials potentials;
  potentials.Init(&layout, archive.weights.data());
  // The table fails, and is not written, only for a hidden node whose
  // beliefs are not finite numbers: messages that cannot hold the evidence
  // of weights in the hundreds. Weights this small cannot cause it.
  double largest = 0.0;
  for (const double w : archive.weights) largest = std::max(largest, std::fabs(w));
  std::remove("table.tsv");
  const PassLimits limits{archive.nbpiter, TrainOptions{}.bp_tolerance};
  const bool written =
      WriteResultsTable("table.tsv", archive.label_dict, potentials, test.samples, limits, ScoreBy::kMaxProduct,
                        nullptr, 1, nullptr);
  FUZZ_CHECK(written || largest > 50.0);
  FUZZ_CHECK(written == (access("table.tsv", F_OK) == 0));
  return 0;
}
