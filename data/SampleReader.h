#ifndef LANTHIX_DATA_SAMPLEREADER_H
#define LANTHIX_DATA_SAMPLEREADER_H

#include <climits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "data/DataSample.h"
#include "data/LineReader.h"
#include "data/MappingDict.h"

// What a data file reader takes at most: a longer line, or a sample of
// more nodes, is an error naming its line.
struct ReadLimits {
  long long max_line = LineReader::kDefaultMaxLine;  // bytes
  int max_nodes = INT_MAX;  // node ids are 32-bit
};

// The reading loop shared by the training and the test file readers: cuts
// the file into samples at lines without tokens, classifies lines and checks
// what would otherwise reach a factor graph unchecked (node positions,
// triangle kinds, short lines) or be read as something else than written
// (numbers that are not whole tokens, values that are not finite).
class SampleReader {
 public:
  // Training files grow the dictionaries; test files only look them up.
  struct Dicts {
    MappingDict* label = nullptr;  // set for training files
    MappingDict* attrib = nullptr;
    MappingDict* edge_type = nullptr;
    const MappingDict* fixed_label = nullptr;  // set for test files
    const MappingDict* fixed_attrib = nullptr;
    const MappingDict* fixed_edge_type = nullptr;
    // For a label dictionary that starts empty: the labels of the node lines
    // before the file's first line without tokens get their ids in sorted
    // order, byte-wise; later labels follow in order of first sight.
    bool sort_first_labels = false;
    // With fixed dictionaries: node lines start with '+' or '?', a label
    // must be one the dictionary holds, and a bare '?' is a hidden node
    // whose truth is unknown (label -1).
    bool strict_labels = false;
    bool fixed() const { return fixed_label != nullptr; }
  };

  // What a reader with fixed dictionaries left out: tokens and edge lines,
  // and how many distinct names they carried.
  struct Unseen {
    long long attributes = 0;
    long long attribute_names = 0;
    long long edges = 0;
    long long edge_type_names = 0;
  };

  SampleReader(const std::string& path, bool hasvalue, const Dicts& dicts, const ReadLimits& limits = ReadLimits())
      : path_(path), hasvalue_(hasvalue), dicts_(dicts), limits_(limits) {}
  SampleReader(const SampleReader&) = delete;
  SampleReader& operator=(const SampleReader&) = delete;
  ~SampleReader();

  // Appends the samples of the file to samples; false on the first error.
  bool Read(std::vector<DataSample*>* samples);
  Unseen unseen() const;

 private:
  struct PendingFactor {
    long long line;
    int positions[3];
    int count;
    int Largest() const;
  };

  using Tokens = std::vector<std::string_view>;
  bool HandleLine(const Tokens& tokens);
  bool HandleEdge(const Tokens& tokens);
  bool HandleTriangle(const Tokens& tokens);
  bool HandleNode(const Tokens& tokens);
  // A node position of an edge or triangle line: negative numbers pass,
  // to be named by FinishSample as outside the sample.
  bool ReadPosition(std::string_view token, int* position);
  // The kind character of a node line as a message quotes it.
  std::string DescribeMark(std::string_view head) const;
  // head: token 1 of the node line, kind character and label name.
  bool FixedLabel(std::string_view head, DataNode* node);
  // Adds the attribute to the sample's last node.
  bool ReadAttribute(std::string_view token);
  // GetId of a growing dictionary through a hash table in front of it.
  int CachedId(MappingDict* dict, std::unordered_map<std::string_view, int>* cache,
               std::string_view key);
  // The id of key in a fixed dictionary, -1 when it is not held; false (with
  // a message) for an id the dictionary's size does not cover.
  bool LookUp(const MappingDict& dict, std::string_view key, const char* what, int* id);
  // Renumbers the labels read so far in sorted order, in the dictionary, the
  // cache and the nodes of the sample being read (the only ones there are
  // before the first line without tokens).
  void SortFirstLabels();
  // Keeps what FinishSample needs of a factor of the sample being read.
  void NoteFactor(const PendingFactor& factor);
  bool FinishSample(std::vector<DataSample*>* samples);
  bool Error(const std::string& what) { return ErrorAt(reader_.line_number(), what); }
  bool ErrorAt(long long line, const std::string& what);

  std::string path_;
  bool hasvalue_;
  Dicts dicts_;
  ReadLimits limits_;
  LineReader reader_;
  DataSample* current_ = nullptr;
  bool first_block_ = true;  // no line without tokens read yet
  // The positions of a sample are checked once its node count is known.
  // The first factor to fail names a negative position or is the first to
  // reach that count, and the latter names a node beyond every factor
  // before it and beyond the nodes read when it came. So only those
  // factors are kept, in order, and the first with a negative position: a
  // file that gives its nodes before their factors keeps none.
  std::vector<PendingFactor> pending_;
  PendingFactor first_negative_ = {0, {0, 0, 0}, 0};  // count 0: none yet
  int largest_position_ = -1;  // of the sample's factors so far
  // The line of the first edge or triangle line of the sample being read,
  // 0 for none: such lines with no node line after them, at the end of
  // the file, belong to no sample.
  long long first_factor_line_ = 0;
  std::unordered_map<std::string_view, int> label_cache_;
  std::unordered_map<std::string_view, int> attrib_cache_;
  std::string key_;  // scratch for lookups
  long long unseen_attributes_ = 0;
  long long unseen_edges_ = 0;
  std::unordered_set<std::string> unseen_attribute_names_;
  std::unordered_set<std::string> unseen_edge_type_names_;
};

#endif
