#include "data/CommonUtil.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <system_error>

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

void CommonUtil::TokenizeViews(std::string_view line, std::vector<std::string_view>* tokens) {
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

std::string_view CommonUtil::FirstToken(std::string_view line) {
  const char* text = line.data();
  const size_t n = line.size();
  size_t start = 0;
  while (start < n && IsSpace(text[start])) ++start;
  size_t end = start;
  while (end < n && !IsSpace(text[end])) ++end;
  return std::string_view(text + start, end - start);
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

// A whole string ends at its NUL, where any conversion stops: the token
// conversions' condition holds.
int CommonUtil::ToInt(const std::string& text) { return TokenToInt(text); }

double CommonUtil::ToDouble(const std::string& text) { return TokenToDouble(text); }

int CommonUtil::TokenToInt(std::string_view token) {
  // from_chars reads the same decimal prefix as strtol; it refuses a '+' and
  // what overflows a long, which strtol then handles its own way (atoi is
  // strtol narrowed to int, spelled out so that out-of-range text stays
  // defined behaviour).
  long value = 0;
  if (std::from_chars(token.data(), token.data() + token.size(), value).ec == std::errc()) {
    return static_cast<int>(value);
  }
  return static_cast<int>(std::strtol(token.data(), nullptr, 10));
}

double CommonUtil::TokenToDouble(std::string_view token) {
  // Both conversions round correctly, so where from_chars reads the whole
  // token as a finite decimal number the two agree. Anything that does not
  // start like one (inf, nan with its sign) or that from_chars leaves in
  // part (hex: "0x1p3" would read as 0) goes to strtod.
  const char* begin = token.data();
  const char* end = begin + token.size();
  const char* first = begin != end && *begin == '-' ? begin + 1 : begin;
  if (first != end && ((*first >= '0' && *first <= '9') || *first == '.')) {
    double value = 0.0;
    const std::from_chars_result result = std::from_chars(begin, end, value);
    if (result.ec == std::errc() && result.ptr == end) return value;
  }
  return std::strtod(begin, nullptr);
}

bool CommonUtil::ParseInt(std::string_view token, int* value) {
  size_t i = 0;
  const bool negative = !token.empty() && token[0] == '-';
  if (!token.empty() && (token[0] == '-' || token[0] == '+')) i = 1;
  if (i == token.size()) return false;
  // The magnitude may reach INT_MAX + 1, which int holds when negative.
  long long magnitude = 0;
  for (; i < token.size(); ++i) {
    const char c = token[i];
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (!negative && magnitude > INT_MAX) return false;
  *value = static_cast<int>(negative ? -magnitude : magnitude);
  return true;
}

bool CommonUtil::ParseFiniteDouble(std::string_view token, double* value) {
  if (token.empty() || IsSpace(token[0])) return false;
  // The fast path of TokenToDouble: where from_chars reads the whole token
  // as a finite number, strtod reads the same bits.
  const char* begin = token.data();
  const char* end = begin + token.size();
  const char* first = *begin == '-' ? begin + 1 : begin;
  if (first != end && ((*first >= '0' && *first <= '9') || *first == '.')) {
    double parsed = 0.0;
    const std::from_chars_result result = std::from_chars(begin, end, parsed);
    if (result.ec == std::errc() && result.ptr == end) {
      *value = parsed;
      return true;
    }
  }
  // The rest (a '+', hexadecimal, out of range, or no number at all) as
  // strtod reads it, on a copy that ends where the token ends: a NUL inside
  // the token stops it short, which is then no number.
  const std::string text(token);
  char* stop = nullptr;
  const double parsed = std::strtod(text.c_str(), &stop);
  if (stop != text.c_str() + text.size() || !std::isfinite(parsed)) return false;
  *value = parsed;
  return true;
}
