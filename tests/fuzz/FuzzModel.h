#ifndef LANTHIX_TESTS_FUZZ_FUZZMODEL_H
#define LANTHIX_TESTS_FUZZ_FUZZMODEL_H

#include "data/DataSet.h"
#include "data/GlobalDataSet.h"
#include "driver/Config.h"
#include "driver/ShareCut.h"
#include "model/CRFModel.h"
#include "tests/fuzz/FuzzUtil.h"

namespace fuzz {

// A model set up for training on a small fixed training text, with its
// data: what the targets that decode or score need, built once per process.
struct SmallModel {
  Config config;
  GlobalDataSet global_set;
  DataSet* data_set = nullptr;
  CRFModel model;

  explicit SmallModel(const char* training) {
    InScratchDir in_scratch;
    WriteFile("train.txt", training);
    config.nbpiter = 3;
    if (!global_set.LoadData("train.txt", config.hasvalue)) Fail("training file", __FILE__, __LINE__);
    data_set = CutShares(&global_set, 1);
    model.InitTrain(data_set);
  }
  ~SmallModel() { delete data_set; }
  SmallModel(const SmallModel&) = delete;
  SmallModel& operator=(const SmallModel&) = delete;
};

}  // namespace fuzz

#endif
