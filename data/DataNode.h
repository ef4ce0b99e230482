#ifndef LANTHIX_DATA_DATANODE_H
#define LANTHIX_DATA_DATANODE_H

// One variable node of a sample: its label, whether that label is known
// (label_kind 0, "+") or hidden (1, "?"), and where its sparse attributes
// lie in its sample's attribute arrays (DataSample::AttribIds).
class DataNode {
 public:
  int label_kind = 0;
  int label = 0;
  int num_attrib = 0;
  long long attrib_start = 0;

  // Bytes the node takes in a job buffer; follows num_attrib.
  long long GetSize() const { return 8 + 12LL * num_attrib; }
};

#endif
