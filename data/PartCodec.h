#ifndef LANTHIX_DATA_PARTCODEC_H
#define LANTHIX_DATA_PARTCODEC_H

#include <cstddef>
#include <vector>

#include "data/RangeReader.h"
#include "data/SetSummary.h"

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

  // A part in thin form, for a process that keeps its pieces: only the
  // pieces a joined sample may take a neighbour's into go whole (the first,
  // the last, the second after a first without nodes); each of the others,
  // a whole sample of its own, as its cost (nodes, edges and triangles),
  // and the part's summary in its own label ids.
  struct Thin {
    SetSummary summary;          // samples not counted
    std::vector<long long> costs;  // per piece; -1 for a piece that came whole
  };
  static void AppendThin(const RangeReader::Part& part, std::vector<char>* out);
  // What a thin part tells of every piece of a part held here: its summary
  // and each piece's cost, none left out.
  static Thin ThinOf(const RangeReader::Part& part);
  // As Take, with the pieces left out as null slots (which the join takes
  // whole, see RangeReader::Join).
  static bool TakeThin(const char* bytes, size_t length, size_t* offset, RangeReader::Part* part, Thin* thin);

  // The sizes of a piece's dictionaries, which its ids must lie inside.
  struct Sizes {
    int labels = 0;
    int attribs = 0;
    int edge_types = 0;
  };
  // One piece alone, and back: a whole sample (nodes, counts that are its
  // lengths, positions inside), or null.
  static void AppendPiece(const DataSample& piece, std::vector<char>* out);
  static DataSample* TakeWholePiece(const char* bytes, size_t length, size_t* offset, const Sizes& sizes);
};

#endif
