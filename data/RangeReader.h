#ifndef LANTHIX_DATA_RANGEREADER_H
#define LANTHIX_DATA_RANGEREADER_H

#include <string>
#include <vector>

#include "data/DataSample.h"
#include "data/MappingDict.h"
#include "data/SampleReader.h"

// A training file read in line-aligned byte ranges, each on its own, with
// dictionaries of its own, and then joined into exactly what one reading
// from start to end gives: the same samples, node for node, and the same
// ids. The ranges may be read by threads of one process or, as the face is
// plain (ranges in, a part per range, a join), elsewhere.
//
// Only good input is read this way. A range finds every fault that the
// one-pass reader would find in its lines, and the join finds those that
// span ranges (a sample too large, a node position outside its sample,
// factor lines at the end of the file), but neither says anything: on
// false the caller reads the file with the one-pass reader, which tells
// the first fault in file order, in its own words.
class RangeReader {
 public:
  // What one range gives: its pieces (see SampleReader::set_range) with
  // ids of its own dictionaries, in their order of first sight.
  struct Part {
    std::vector<DataSample*> pieces;
    bool cut = false;     // the range holds a line without tokens
    int head_labels = 0;  // labels seen before it
    MappingDict labels;
    MappingDict attribs;
    MappingDict edge_types;

    Part() = default;
    Part(const Part&) = delete;
    Part& operator=(const Part&) = delete;
    ~Part();
  };

  // The ids of the whole file's reading, filled by Join.
  struct Dicts {
    MappingDict* labels;
    MappingDict* attribs;
    MappingDict* edge_types;
  };

  // How Join turned one part's ids into the whole file's: entry k of each
  // is the joined id of the part's key k.
  struct IdMaps {
    std::vector<int> labels;
    std::vector<int> attribs;
    std::vector<int> edge_types;
  };

  // Where each joined sample came from, for a caller that holds the parts'
  // pieces elsewhere too and would rather renumber them there than move
  // the samples: a sample that is one piece whole names its part and its
  // index in the part's pieces; one joined from several has part -1.
  struct Origin {
    int part = -1;
    int piece = -1;
  };
  struct Record {
    std::vector<IdMaps> maps;     // per part
    std::vector<Origin> origins;  // per sample appended
  };

  // The least bytes worth a range of their own: below, the threads cost
  // more than they save.
  static constexpr long long kMinRange = 64 * 1024;

  // count + 1 offsets cutting size bytes into count ranges of about the
  // same length: range k is [cuts[k], cuts[k + 1]).
  static std::vector<long long> Cuts(long long size, int count);
  // Reads the lines that start in [begin, end) of the regular file path.
  static bool ReadPart(const std::string& path, bool hasvalue, const ReadLimits& limits, long long begin,
                       long long end, Part* part);
  // Reads ranges first to first + count - 1 of cuts into parts[0] to
  // parts[count - 1], each on a thread of its own; true when every one read.
  static bool ReadParts(const std::string& path, bool hasvalue, const ReadLimits& limits,
                        const std::vector<long long>& cuts, int first, int count, Part* parts);
  // Joins the parts of consecutive ranges that cover the file, in file
  // order, into samples (appended) and dicts (empty before), emptying the
  // parts; threads: how many may renumber the parts at once. With record,
  // also what it did (filled on true).
  static bool Join(std::vector<Part>* parts, const ReadLimits& limits, int threads, const Dicts& dicts,
                   std::vector<DataSample*>* samples, Record* record = nullptr);
  // A piece of a part in the ids of the whole file, as Join renumbers it.
  static void Renumber(const IdMaps& maps, DataSample* piece);
  // The whole file in count ranges, read on count threads and joined. On
  // false nothing is left in samples.
  static bool Read(const std::string& path, bool hasvalue, const ReadLimits& limits, int count,
                   const Dicts& dicts, std::vector<DataSample*>* samples);
};

#endif
