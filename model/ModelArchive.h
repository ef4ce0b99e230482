#ifndef LANTHIX_MODEL_MODELARCHIVE_H
#define LANTHIX_MODEL_MODELARCHIVE_H

#include <string>
#include <vector>

#include "data/MappingDict.h"

// Everything a prediction run needs from a training run, in one text file:
// the sizes of the weight layout, the options that shape reading and
// decoding, the three dictionaries and the weights in round-trip precision.
//
//   lanthix-model 1
//   labels L / attributes A / edge_types E / edge_type_names K /
//   triangle_kinds 3 / weights W / hasvalue 0|1 / nbpiter N   (one a line)
//   label ID "NAME"          L lines, ids 0.. in order
//   attribute ID "NAME"      A lines
//   edge_type ID "NAME"      K lines (K is E, or 0 for the one unnamed type)
//   WEIGHT                   W lines, %.17g
//
// Names are quoted and escaped by NameCodec.
class ModelArchive {
 public:
  static constexpr int kVersion = 1;

  int num_label = 0;
  int num_attrib_type = 0;
  int num_edge_type = 1;
  bool hasvalue = true;
  int nbpiter = 10;
  MappingDict label_dict;
  MappingDict attrib_dict;
  MappingDict edge_type_dict;
  std::vector<double> weights;

  // Writes the file atomically. False, with the reason on stderr, on failure.
  bool Save(const std::string& path) const;
  // Reads and checks the whole file; on any error ("PATH:LINE: what" on
  // stderr) the archive is left as it was and the result is false.
  bool Load(const std::string& path);
};

#endif
