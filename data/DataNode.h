#ifndef LANTHIX_DATA_DATANODE_H
#define LANTHIX_DATA_DATANODE_H

#include <vector>

// One variable node of a sample: its label, whether that label is known
// (label_kind 0, "+") or hidden (1, "?"), and its sparse attributes.
class DataNode {
 public:
  int label_kind = 0;
  int label = 0;
  int num_attrib = 0;
  std::vector<int> attrib_ids;
  std::vector<double> attrib_values;

  // Bytes the node takes in a job buffer; follows num_attrib, not the vectors.
  long long GetSize() const { return 8 + 12LL * num_attrib; }
};

#endif
