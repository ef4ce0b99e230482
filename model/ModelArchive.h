#ifndef LANTHIX_MODEL_MODELARCHIVE_H
#define LANTHIX_MODEL_MODELARCHIVE_H

#include <cstdio>
#include <string>
#include <vector>

#include "data/MappingDict.h"
#include "model/TrainOptions.h"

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
// Version 2 adds, after nbpiter, how the model was trained:
//   score maxproduct|marginal / preset NAME /
//   setting none | setting l2node C l2edge C|off edgeprior M niter N
// the last being what cross-validation chose. A model with nothing of
// these to tell (maxproduct, preset default, no choice) is written as
// version 1, byte for byte as before; both versions are read.
//
// Names are quoted and escaped by NameCodec.
class ModelArchive {
 public:
  static constexpr int kVersion = 2;

  int num_label = 0;
  int num_attrib_type = 0;
  int num_edge_type = 1;
  bool hasvalue = true;
  int nbpiter = 10;
  ScoreBy score = ScoreBy::kMaxProduct;
  std::string preset = "default";
  // The default training's former name, which earlier releases wrote into
  // model files and took on the command line: it still reads as "default".
  static constexpr const char* kFormerDefaultPreset = "spec";
  // What cross-validation chose, when it ran: the prior (an edge strength
  // of infinity is "off") and the iteration count.
  bool has_setting = false;
  double setting_l2node = 0.0;
  double setting_l2edge = 0.0;
  double setting_homophily = 0.0;
  int setting_niter = 0;
  MappingDict label_dict;
  MappingDict attrib_dict;
  MappingDict edge_type_dict;
  std::vector<double> weights;

  // Writes the file atomically. False, with the reason on stderr, on failure.
  bool Save(const std::string& path) const;
  // Reads and checks the whole file; on any error ("PATH:LINE: what" on
  // stderr, see MessageStream) the archive is left as it was and the
  // result is false.
  bool Load(const std::string& path);
  // The same for the file's content, text, read from path.
  bool Parse(const std::string& path, const std::string& text);

 private:
  // Version 2's lines after nbpiter.
  void WriteTraining(FILE* f) const;
};

#endif
