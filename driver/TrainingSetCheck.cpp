#include "driver/TrainingSetCheck.h"

#include <cstdio>

#include "data/GlobalDataSet.h"

bool CheckTrainingSet(const std::string& path, const GlobalDataSet& set) {
  if (set.samples.empty()) {
    std::fprintf(stderr, "%s: no sample: the file has no node line\n", path.c_str());
    return false;
  }
  for (const DataSample* sample : set.samples) {
    for (const DataNode* node : sample->nodes) {
      if (node->label_kind == 0) return true;
    }
  }
  std::fprintf(stderr, "%s: no known node: every node is hidden ('?'), so no label is taught\n", path.c_str());
  return false;
}
