/*
 * Fills a set of samples from one data file and keeps the counts in step with the dictionaries
 * that gave the ids. Training reads grow the set's own dictionaries, first in ranges on several
 * threads when the file allows it, then in one pass if that fails. Test and prediction reads go
 * through the caller's dictionaries and leave the set's own empty. Each way of loading clears the
 * set first and again on failure, so a false result comes with no samples.
 */
#include "data/GlobalDataSet.h"

#include <sys/stat.h>

#include <algorithm>

#include "data/LargeBlocksMapped.h"
#include "data/RangeReader.h"
#include "data/SampleReader.h"

GlobalDataSet::~GlobalDataSet() { Clear(); }

void GlobalDataSet::Clear() {
  // Frees the samples, so pointers to them held elsewhere, as in a DataSet, dangle after the next
  // load; deleting a null slot does nothing.
  for (DataSample* sample : samples) delete sample;
  samples.clear();
  num_label = num_attrib_type = num_edge_type = 0;
  label_dict = MappingDict();
  attrib_dict = MappingDict();
  edge_type_dict = MappingDict();
}

namespace {

// The ranges to cut the file at path into for threads, 1 for a file that
// is not regular (a pipe, a device: read once from start to end) or small.
int RangesFor(const std::string& path, int threads) {
  struct stat st;
  if (threads <= 1 || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 1;
  // One range per full kMinRange bytes and one for the rest, but no more than threads: a file of
  // 2.5 times kMinRange gives 3 ranges on 8 threads and 2 on 2.
  return static_cast<int>(std::min<long long>(threads, 1 + st.st_size / RangeReader::kMinRange));
}

}  // namespace

bool GlobalDataSet::LoadData(const std::string& path, bool hasvalue, const ReadLimits& limits, int threads) {
  Clear();
  const int ranges = RangesFor(path, threads);
  if (ranges > 1) {
    // Held for this block alone: its destructor has run before the one-pass read below starts.
    const LargeBlocksMapped mapped;
    // A file that does not read so is read again, from start to end, which
    // tells why.
    const RangeReader::Dicts dicts{&label_dict, &attrib_dict, &edge_type_dict};
    if (RangeReader::Read(path, hasvalue, limits, ranges, dicts, &samples)) {
      CountFrom(label_dict, attrib_dict, edge_type_dict);
      return true;
    }
    // The failed read was given the set's own dictionaries; names left in them would shift the ids
    // of the second read.
    Clear();
  }
  SampleReader::Dicts dicts;
  dicts.label = &label_dict;
  dicts.attrib = &attrib_dict;
  dicts.edge_type = &edge_type_dict;
  // The labels of the first sample get their ids in sorted order. The reader
  // renumbers them once it has passed them, so that the file is read once
  // and may be a pipe.
  dicts.sort_first_labels = true;
  SampleReader reader(path, hasvalue, dicts, limits);
  return ReadSamples(&reader, label_dict, attrib_dict, edge_type_dict);
}

bool GlobalDataSet::JoinParts(std::vector<RangeReader::Part>* parts, const ReadLimits& limits, int threads,
                              RangeReader::Record* record) {
  Clear();
  const RangeReader::Dicts dicts{&label_dict, &attrib_dict, &edge_type_dict};
  if (!RangeReader::Join(parts, limits, threads, dicts, &samples, record)) {
    Clear();
    return false;
  }
  CountFrom(label_dict, attrib_dict, edge_type_dict);
  return true;
}

bool GlobalDataSet::ReadSamples(SampleReader* reader, const MappingDict& labels,
                                const MappingDict& attribs, const MappingDict& edge_types) {
  if (!reader->Read(&samples)) {
    Clear();
    return false;
  }
  CountFrom(labels, attribs, edge_types);
  return true;
}

void GlobalDataSet::CountFrom(const MappingDict& labels, const MappingDict& attribs, const MappingDict& edge_types) {
  num_label = labels.GetSize();
  num_attrib_type = attribs.GetSize();
  num_edge_type = edge_types.GetSize() == 0 ? 1 : edge_types.GetSize();
}

bool GlobalDataSet::LoadDataWithDict(const std::string& path, bool hasvalue,
                                     const MappingDict& label_dict_in,
                                     const MappingDict& attrib_dict_in,
                                     const MappingDict& edge_type_dict_in,
                                     const ReadLimits& limits) {
  SampleReader::Dicts dicts;
  dicts.fixed_label = &label_dict_in;
  dicts.fixed_attrib = &attrib_dict_in;
  dicts.fixed_edge_type = &edge_type_dict_in;
  return LoadFixed(path, hasvalue, dicts, limits, nullptr);
}

bool GlobalDataSet::LoadPredictionData(const std::string& path, bool hasvalue,
                                       const MappingDict& label_dict_in,
                                       const MappingDict& attrib_dict_in,
                                       const MappingDict& edge_type_dict_in,
                                       SampleReader::Unseen* unseen,
                                       const ReadLimits& limits) {
  SampleReader::Dicts dicts;
  dicts.fixed_label = &label_dict_in;
  dicts.fixed_attrib = &attrib_dict_in;
  dicts.fixed_edge_type = &edge_type_dict_in;
  dicts.strict_labels = true;
  return LoadFixed(path, hasvalue, dicts, limits, unseen);
}

bool GlobalDataSet::LoadFixed(const std::string& path, bool hasvalue, const SampleReader::Dicts& dicts,
                              const ReadLimits& limits, SampleReader::Unseen* unseen) {
  // The dictionaries passed in must not be this set's own, since Clear empties those before the
  // reader looks anything up.
  Clear();
  SampleReader reader(path, hasvalue, dicts, limits);
  const bool read = ReadSamples(&reader, *dicts.fixed_label, *dicts.fixed_attrib, *dicts.fixed_edge_type);
  // Taken after a failed read as well; LoadDataWithDict passes null and gets no counts.
  if (unseen != nullptr) *unseen = reader.unseen();
  return read;
}
