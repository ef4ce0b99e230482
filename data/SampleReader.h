#ifndef LANTHIX_DATA_SAMPLEREADER_H
#define LANTHIX_DATA_SAMPLEREADER_H

#include <climits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/DataSample.h"
#include "data/LineReader.h"
#include "data/MappingDict.h"
#include "data/SampleBuilder.h"

// What a data file reader takes at most: a longer line, or a sample of
// more nodes, is an error naming its line.
struct ReadLimits {
  long long max_line = LineReader::kDefaultMaxLine;  // bytes
  int max_nodes = INT_MAX;  // node ids are 32-bit
};

// The reading loop shared by the training and the test file readers: cuts
// the file into samples at lines without tokens, classifies lines and reads
// their numbers whole (a number that is not a whole token, a value that is
// not finite is an error, not something else than written); the samples
// are built through a SampleBuilder, which checks what would otherwise
// reach a factor graph unchecked (node positions, triangle kinds).
class SampleReader {
 public:
  // See SampleBuilder: for a file, the first block of sort_first_labels
  // ends at its first line without tokens, and with strict_labels node
  // lines start with '+' or '?', a bare '?' being a hidden node whose truth
  // is unknown (label -1).
  using Dicts = SampleBuilder::Dicts;
  using Unseen = SampleBuilder::Unseen;

  SampleReader(const std::string& path, bool hasvalue, const Dicts& dicts, const ReadLimits& limits = ReadLimits())
      : path_(path), hasvalue_(hasvalue), dicts_(dicts), limits_(limits) {}
  SampleReader(const SampleReader&) = delete;
  SampleReader& operator=(const SampleReader&) = delete;

  // Appends the samples of the file to samples; false on the first error.
  bool Read(std::vector<DataSample*>* samples);
  // Makes Read take only the lines that start in the byte range [begin,
  // end) of a regular file, as one piece of a reading of the whole: the
  // lines before the range's first line without tokens become samples[0]
  // as they are (the end of a sample begun before the range, or the
  // start of the file's first one); with such a line (cut() true), the
  // lines after the last sample ended in the range become the last
  // sample, the start of one that goes on after the range; the samples
  // in between are whole and checked. Pieces may be without nodes and
  // are unchecked. Nothing goes to stderr: an error here is told by a
  // reading of the whole file. Without sort_first_labels.
  void set_range(long long begin, long long end) {
    piece_ = true;
    range_begin_ = begin;
    range_end_ = end;
  }
  bool cut() const { return cut_; }
  // The type a range's edge without a type name gets: type 0 is the first
  // name seen in the range, and only the join knows that of the file.
  static constexpr int kUntypedEdge = -1;
  // The number of labels in the dictionary at the range's first line
  // without tokens: those seen in samples[0].
  int head_labels() const { return head_labels_; }
  Unseen unseen() const { return builder_ != nullptr ? builder_->unseen() : Unseen(); }

 private:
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
  bool FixedLabel(std::string_view head);
  // Adds the attribute to the sample's last node.
  bool ReadAttribute(std::string_view token);
  bool FinishSample();
  // A line without tokens, or the range's end (has_line false), in piece
  // mode.
  bool BreakPiece(bool has_line);
  bool Error(const std::string& what) { return ErrorAt(reader_.line_number(), what); }
  bool ErrorAt(long long line, const std::string& what);

  std::string path_;
  bool hasvalue_;
  Dicts dicts_;
  ReadLimits limits_;
  LineReader reader_;
  std::unique_ptr<SampleBuilder> builder_;
  bool first_block_ = true;  // no line without tokens read yet
  // The line of the first edge or triangle line of the sample being read,
  // 0 for none: such lines with no node line after them, at the end of
  // the file, belong to no sample.
  long long first_factor_line_ = 0;
  bool piece_ = false;
  long long range_begin_ = 0;
  long long range_end_ = 0;
  bool cut_ = false;
  int head_labels_ = 0;
};

#endif
