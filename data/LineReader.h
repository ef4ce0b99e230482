#ifndef LANTHIX_DATA_LINEREADER_H
#define LANTHIX_DATA_LINEREADER_H

#include <cstddef>
#include <string>
#include <string_view>

// Reads a text file line by line, each line whole up to a bound on its
// length, and counts lines from 1 for error messages. The file is read once
// from start to end, so it may be a pipe or a FIFO.
class LineReader {
 public:
  // 1 GiB: far beyond any real line, and a file without line ends (a
  // device, a binary) fails there instead of taking all the memory.
  static constexpr long long kDefaultMaxLine = 1LL << 30;

  LineReader() = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader() { Close(); }

  // False when the file cannot be opened for reading; with report set, the
  // line "PATH: cannot open: REASON" goes to stderr.
  bool Open(const std::string& path, bool report = true);
  // Narrows the read to the lines that start at a byte offset in [begin,
  // end) of a file opened just now: a line that starts before begin is
  // skipped, one that starts before end is read whole, past end if need be.
  // Files cut at the same offsets thus give each line to one reader only.
  // For a regular file (it seeks). False when the seek fails.
  bool SetRange(long long begin, long long end);
  // Lines of more bytes than this (the line feed not counted) are an error.
  // The reader holds about this much plus one read's worth at most.
  void set_max_line(long long bytes) { max_line_ = bytes < 1 ? 1 : bytes; }
  // The next line without its line feed; false at the end of the file and
  // on an error, which failed() then tells apart. With report set, the
  // error goes to stderr: "PATH: cannot read: REASON",
  // "PATH:LINE: line longer than N bytes (raise it with -maxline)", or
  // "PATH:LINE: cannot read the line: REASON" for a line that does not fit
  // in memory. The view is of the reader's buffer, valid until the next
  // call, and a NUL follows it, so C conversions of its tokens stop at the
  // line's end.
  bool ReadLine(std::string_view* line);
  bool failed() const { return failed_; }
  // 64-bit: a file may hold more than 2^31 lines.
  long long line_number() const { return line_number_; }
  void Close();

 private:
  // Reads more of the file after the bytes held, moving them to the front
  // and growing the buffer when they fill it. False at the end of the file
  // or on an error (failed_ set).
  bool Fill();
  // The file offset at which the line after the bytes handed out starts.
  long long NextLineOffset() const { return base_offset_ + static_cast<long long>(begin_); }

  std::string path_;
  bool report_ = true;
  bool failed_ = false;
  bool at_end_ = false;  // the file has no more bytes
  int fd_ = -1;
  long long max_line_ = kDefaultMaxLine;
  // The bytes read and not yet handed out are [begin_, end_); the first
  // scanned_ of them hold no line feed. One byte beyond end_ is always free
  // for the NUL after a last line without its line feed.
  char* buffer_ = nullptr;
  size_t capacity_ = 0;
  size_t begin_ = 0;
  size_t end_ = 0;
  size_t scanned_ = 0;
  long long line_number_ = 0;
  long long base_offset_ = 0;  // the file offset of buffer_[0]
  long long range_end_ = -1;  // lines starting here or later are not read; -1: none
  bool skip_first_ = false;  // the read starts inside a line, which is not ours
};

#endif
