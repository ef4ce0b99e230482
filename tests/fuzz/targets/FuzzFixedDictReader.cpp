// Reading an arbitrary file through the fixed dictionaries of a small
// training set: the reading that accepts unknown labels, and the stricter
// reading of a file to predict, which accepts no file the other refuses;
// then the prediction road on what it accepts, decoding with the set's
// model into the results table and the report.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>

#include "driver/Predict.h"
#include "driver/PredictionReport.h"
#include "tests/fuzz/FuzzModel.h"

namespace {

// Six labels, two named edge types and triangles of two kinds.
const char kTraining[] =
    "+0 x:1\n+1 y:1\n+2\n+3\n+4 z:1\n?5 w:1\n#edge 0 1 friend\n#edge 4 5 family\n"
    "#triangle 0 1 2 1\n#triangle 3 4 5 0\n";

fuzz::SmallModel* trained = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::SilenceStdout();
  trained = new fuzz::SmallModel(kTraining);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> weight(-1.0, 1.0);
  for (int i = 0; i < trained->model.num_param(); ++i) trained->model.weights[i] = weight(rng);
  std::atexit([] { delete trained; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InScratchDir in_scratch;
  fuzz::WriteFile("test.txt", data, size);
  const GlobalDataSet& train = trained->global_set;
  for (bool hasvalue : {true, false}) {
    Config config = trained->config;
    config.hasvalue = hasvalue;
    GlobalDataSet test, to_predict;
    SampleReader::Unseen unseen;
    const bool predictable = to_predict.LoadPredictionData("test.txt", config.hasvalue, train.label_dict,
                                                           train.attrib_dict, train.edge_type_dict, &unseen);
    if (predictable) fuzz::CheckDataSet(to_predict, true);
    FUZZ_CHECK(unseen.attributes >= unseen.attribute_names && unseen.edges >= unseen.edge_type_names);
    if (!test.LoadDataWithDict("test.txt", config.hasvalue, train.label_dict, train.attrib_dict,
                               train.edge_type_dict)) {
      FUZZ_CHECK(!predictable);
      continue;
    }
    if (predictable) FUZZ_CHECK(to_predict.samples.size() == test.samples.size());
    fuzz::CheckDataSet(test, true);
    FUZZ_CHECK(test.num_label == train.num_label && test.num_attrib_type == train.num_attrib_type);
    FUZZ_CHECK(test.num_edge_type == train.num_edge_type);
    FUZZ_CHECK(test.label_dict.GetSize() == 0 && train.label_dict.GetSize() == 6);
    if (!predictable) continue;
    // The table is all or nothing: it fails only for a hidden node whose
    // beliefs are not finite, which attribute values near the limit of a
    // double can cause.
    PredictionReport report(train.label_dict, 1);
    std::remove("table.tsv");
    const bool written = WriteResultsTable("table.tsv", train.label_dict, trained->model.potentials,
                                           to_predict.samples, {config.nbpiter, config.bp_tolerance}, config.score,
                                           nullptr, 1, &report);
    FUZZ_CHECK(written == (access("table.tsv", F_OK) == 0));
    if (written && report.has_truth()) {
      FILE* out = std::fopen("report.txt", "w");
      FUZZ_CHECK(out != nullptr);
      report.Print(out);
      std::fclose(out);
    }
  }
  return 0;
}
