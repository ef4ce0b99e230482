/*
 * Splits a line at white space into views of its bytes, valid only as long as the line's buffer.
 */
#include "data/Tokenizer.h"

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

void Tokenizer::Tokenize(std::string_view line, std::vector<std::string_view>* tokens) {
  tokens->clear();
  const char* text = line.data();
  const size_t n = line.size();
  size_t i = 0;
  while (i < n) {
    while (i < n && IsSpace(text[i])) ++i;
    const size_t start = i;
    while (i < n && !IsSpace(text[i])) ++i;
    // After trailing blanks start equals n, so no empty token is added.
    if (i > start) tokens->emplace_back(text + start, i - start);
  }
}
