#ifndef LANTHIX_DATA_DATASET_H
#define LANTHIX_DATA_DATASET_H

#include <vector>

#include "data/DataSample.h"

// The samples one model works on. Does not own them: they belong to the
// GlobalDataSet they were read into.
class DataSet {
 public:
  int num_label = 0;
  int num_sample = 0;
  int num_attrib_type = 0;
  int num_edge_type = 0;
  std::vector<DataSample*> samples;
};

#endif
