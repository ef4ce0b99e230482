#ifndef LANTHIX_DATA_PARTCODEC_H
#define LANTHIX_DATA_PARTCODEC_H

#include <cstddef>
#include <vector>

#include "data/RangeReader.h"

// The parts of ranges read in one process as bytes for another, which joins
// them with its own: every piece node for node (label, kind, attributes
// with their values bit for bit), edge for edge and triangle for triangle,
// the part's dictionaries in id order, cut and head_labels. Values go in
// the machine's byte order: the processes of a run share a build.
class PartCodec {
 public:
  // Appends the bytes of part to out.
  static void Append(const RangeReader::Part& part, std::vector<char>* out);
  // Reads the part that starts at *offset of bytes[0, length) into part
  // (empty before) and moves *offset past it. False when the bytes do not
  // hold a whole part whose ids lie in its dictionaries: damaged bytes
  // never give a part that the join would index out of bounds.
  static bool Take(const char* bytes, size_t length, size_t* offset, RangeReader::Part* part);
};

#endif
