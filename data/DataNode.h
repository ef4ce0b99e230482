#ifndef LANTHIX_DATA_DATANODE_H
#define LANTHIX_DATA_DATANODE_H

#include <cstdint>
#include <stdexcept>

// One variable node of a sample: its label, whether that label is known
// (label_kind 0, "+") or hidden (1, "?"), and where its sparse attributes
// lie in its sample's attribute arrays (DataSample::AttribIds). Sixteen
// bytes: a large sample holds one per node for as long as it trains.
class DataNode {
 public:
  int label = 0;
  int num_attrib = 0;

 private:
  uint32_t attrib_low_ = 0;  // attrib_start in 40 bits: low and high part
  uint8_t attrib_high_ = 0;

 public:
  int8_t label_kind = 0;

  // The index of the node's first attribute in the sample's arrays.
  long long attrib_start() const { return static_cast<long long>(attrib_high_) << 32 | attrib_low_; }
  void set_attrib_start(long long start) {
    if (start < 0 || start >= (1LL << 40)) throw std::length_error("too many attributes in one sample");
    attrib_low_ = static_cast<uint32_t>(start);
    attrib_high_ = static_cast<uint8_t>(start >> 32);
  }

  // Bytes the node takes in a job buffer; follows num_attrib.
  long long GetSize() const { return 8 + 12LL * num_attrib; }
};

#endif
