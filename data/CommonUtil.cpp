#include "data/CommonUtil.h"

#include <cstdlib>

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::vector<std::string> CommonUtil::StringTokenize(std::string line) {
  std::vector<std::string_view> views;
  TokenizeViews(line, &views);
  return std::vector<std::string>(views.begin(), views.end());
}

void CommonUtil::TokenizeViews(const std::string& line, std::vector<std::string_view>* tokens) {
  tokens->clear();
  const char* text = line.data();
  const size_t n = line.size();
  size_t i = 0;
  while (i < n) {
    while (i < n && IsSpace(text[i])) ++i;
    const size_t start = i;
    while (i < n && !IsSpace(text[i])) ++i;
    if (i > start) tokens->emplace_back(text + start, i - start);
  }
}

std::vector<std::string> CommonUtil::StringSplit(std::string line, char sep) {
  std::vector<std::string> result;
  line.push_back(sep);
  size_t start = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != sep) continue;
    if (i > start) result.emplace_back(line, start, i - start);
    start = i + 1;
  }
  return result;
}

int CommonUtil::ToInt(const std::string& text) {
  // atoi is strtol narrowed to int; spelled out so that out-of-range text
  // stays defined behaviour.
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

double CommonUtil::ToDouble(const std::string& text) { return std::strtod(text.c_str(), nullptr); }
