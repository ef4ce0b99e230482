#ifndef LANTHIX_DATA_LINEREADER_H
#define LANTHIX_DATA_LINEREADER_H

#include <cstdio>
#include <string>
#include <string_view>

// Reads a text file line by line, each line whole whatever its length, and
// counts lines from 1 for error messages.
class LineReader {
 public:
  LineReader() = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader() { Close(); }

  // False when the file cannot be opened for reading; with report set, the
  // line "PATH: cannot open: REASON" goes to stderr.
  bool Open(const std::string& path, bool report = true);
  // The next line without its line feed; false at the end of the file and
  // on a read error, which failed() then tells apart (with report set, the
  // line "PATH: cannot read: REASON" goes to stderr, or
  // "PATH:LINE: cannot read the line: REASON" for a line that does not fit
  // in memory). The view is of the
  // reader's buffer, valid until the next call, and a NUL follows it, so
  // C conversions of its tokens stop at the line's end.
  bool ReadLine(std::string_view* line);
  bool failed() const { return failed_; }
  // 64-bit: a file may hold more than 2^31 lines.
  long long line_number() const { return line_number_; }
  void Close();

 private:
  std::string path_;
  bool report_ = true;
  bool failed_ = false;
  FILE* file_ = nullptr;
  char* buffer_ = nullptr;  // getline's buffer, grown to the longest line
  size_t capacity_ = 0;
  long long line_number_ = 0;
};

#endif
