#ifndef LANTHIX_DATA_GLOBALDATASET_H
#define LANTHIX_DATA_GLOBALDATASET_H

#include <string>
#include <vector>

#include "data/DataSample.h"
#include "data/MappingDict.h"
#include "data/RangeReader.h"
#include "data/SampleReader.h"

// Everything read from one data file, with the dictionaries that turned its
// names into ids. Owns its samples (null slots are samples handed away).
class GlobalDataSet {
 public:
  std::vector<DataSample*> samples;
  int num_label = 0;
  int num_attrib_type = 0;
  int num_edge_type = 0;
  MappingDict label_dict;
  MappingDict attrib_dict;
  MappingDict edge_type_dict;

  GlobalDataSet() = default;
  GlobalDataSet(const GlobalDataSet&) = delete;
  GlobalDataSet& operator=(const GlobalDataSet&) = delete;
  ~GlobalDataSet();

  // hasvalue: attribute tokens are name:value (else bare names, value 1).
  // Reads a training file, growing the three dictionaries. On a format
  // error the messages go to stderr, the set is left empty and the result is
  // false. limits: the longest line and the largest sample taken.
  // threads: how many may read it at once, in ranges of a regular file
  // (RangeReader); the result is the same whatever their number.
  bool LoadData(const std::string& path, bool hasvalue, const ReadLimits& limits = {}, int threads = 1);
  // The set the one-pass reading of a file gives, from the parts of all its
  // ranges in file order (see RangeReader::Join), emptying them; threads:
  // how many may renumber them at once. On false the set is empty and the
  // file is to be read by LoadData, which tells why. With record, also
  // where each sample came from (see RangeReader::Join).
  bool JoinParts(std::vector<RangeReader::Part>* parts, const ReadLimits& limits, int threads,
                 RangeReader::Record* record = nullptr);
  // Reads a test file through fixed dictionaries, which never grow; unknown
  // labels become -1, unknown attributes and edge types are left out.
  bool LoadDataWithDict(const std::string& path, bool hasvalue,
                        const MappingDict& label_dict_in, const MappingDict& attrib_dict_in,
                        const MappingDict& edge_type_dict_in, const ReadLimits& limits = {});
  // Reads a file to predict through fixed dictionaries: as LoadDataWithDict,
  // but a label must be one the dictionary holds (an error naming file and
  // line otherwise), except a bare '?', a hidden node of unknown label (-1).
  // What was left out is counted in *unseen.
  bool LoadPredictionData(const std::string& path, bool hasvalue, const MappingDict& label_dict_in,
                          const MappingDict& attrib_dict_in, const MappingDict& edge_type_dict_in,
                          SampleReader::Unseen* unseen, const ReadLimits& limits = {});
  // The counts of samples built through these dictionaries (the set's own,
  // or fixed ones): a set without edge types still has the one, unnamed.
  void CountFrom(const MappingDict& labels, const MappingDict& attribs, const MappingDict& edge_types);

 private:
  void Clear();
  bool LoadFixed(const std::string& path, bool hasvalue, const SampleReader::Dicts& dicts,
                 const ReadLimits& limits, SampleReader::Unseen* unseen);
  // Reads every sample through reader and takes the counts from the
  // dictionaries it used; on failure the set is left empty.
  bool ReadSamples(SampleReader* reader, const MappingDict& labels, const MappingDict& attribs,
                   const MappingDict& edge_types);
};

#endif
