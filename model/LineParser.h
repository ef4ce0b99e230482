#ifndef LANTHIX_MODEL_LINEPARSER_H
#define LANTHIX_MODEL_LINEPARSER_H

#include <cstddef>
#include <string>
#include <string_view>

// Walks the lines of a file held in memory for a strict reader (the model
// file, a checkpoint). Each line must end in a line feed: a file cut inside
// a line would otherwise pass a shortened number. Every message names the
// file and the line, on the message stream.
class LineParser {
 public:
  // drop_carriage_return: one \r before a line feed is dropped.
  LineParser(const std::string& path, const std::string& text, bool drop_carriage_return)
      : path_(path), text_(text), drop_carriage_return_(drop_carriage_return) {}

  // "PATH:LINE: what"; false, for the caller to return.
  bool Fail(const std::string& what) const;
  // The next line into *line; false, with a message naming what was
  // expected, at the end of the file or on a line without its line feed.
  bool Next(std::string_view expected, std::string_view* line);
  bool AtEnd() const { return pos_ >= text_.size(); }
  // Bytes not read yet.
  size_t left() const { return text_.size() - pos_; }
  // Counts a line not read, for a message about where it would be.
  void CountLine() { ++line_number_; }
  int line_number() const { return line_number_; }

  // A decimal integer from low to high, the whole text (at most 18
  // characters, so that it cannot overflow).
  static bool Integer(std::string_view text, long long low, long long high, long long* value);

 private:
  std::string path_;
  const std::string& text_;
  bool drop_carriage_return_;
  size_t pos_ = 0;
  int line_number_ = 0;
};

#endif
