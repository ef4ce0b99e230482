/*
 * Hands out lines as views into the caller's text, which must outlive both parser and views, and
 * counts them for error messages.
 */
#include "model/LineParser.h"

#include <cstdio>

#include "data/MessageStream.h"

bool LineParser::Fail(const std::string& what) const {
  std::fprintf(MessageStream(), "%s:%d: %s\n", path_.c_str(), line_number_, what.c_str());
  return false;
}

bool LineParser::Next(std::string_view expected, std::string_view* line) {
  ++line_number_;
  if (pos_ >= text_.size()) return Fail("the file ends where " + std::string(expected) + " should follow");
  const size_t end = text_.find('\n', pos_);
  if (end == std::string::npos) return Fail("the last line is cut off (no line feed)");
  *line = std::string_view(text_).substr(pos_, end - pos_);
  if (drop_carriage_return_ && !line->empty() && line->back() == '\r') line->remove_suffix(1);
  pos_ = end + 1;
  return true;
}

bool LineParser::Integer(std::string_view text, long long low, long long high, long long* value) {
  size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
  // Rejects empty text and a lone minus, which have no digits.
  if (i == text.size() || text.size() > 18) return false;
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  if (text[0] == '-') v = -v;
  *value = v;
  // *value is already written when the range test fails, so only the result tells whether it is
  // valid.
  return v >= low && v <= high;
}
