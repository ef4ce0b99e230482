#include "driver/OptionValue.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace option_value {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string ReadInteger(const char* text, long long min, long long max, long long* value) {
  // strtoll alone would take leading white space, an empty text and a
  // number's prefix ("1e9" as 1).
  const char* digits = text[0] == '+' || text[0] == '-' ? text + 1 : text;
  bool read = IsDigit(digits[0]);
  long long n = 0;
  if (read) {
    char* end = nullptr;
    errno = 0;
    n = std::strtoll(text, &end, 10);
    read = *end == '\0' && errno != ERANGE && n >= min && n <= max;
  }
  if (!read) return "not an integer from " + std::to_string(min) + " to " + std::to_string(max);
  *value = n;
  return "";
}

std::string ReadInteger(const char* text, int min, int max, int* value) {
  long long n = 0;
  std::string why = ReadInteger(text, static_cast<long long>(min), static_cast<long long>(max), &n);
  if (why.empty()) *value = static_cast<int>(n);
  return why;
}

std::string ReadNumber(const char* text, double* value) {
  // An overflow reads as an infinity and an underflow as the nearest
  // value, which the option's own checks then judge; only the form counts.
  // strtod alone would take leading white space.
  const bool starts = text[0] != '\0' && std::strchr(" \t\n\v\f\r", text[0]) == nullptr;
  char* end = nullptr;
  const double x = starts ? std::strtod(text, &end) : 0.0;
  if (!starts || end == text || *end != '\0') return "not a number";
  *value = x;
  return "";
}

std::string ReadWord(const char* text, const std::vector<std::string>& words, int* index) {
  std::string why = "not one of";
  int k = 0;
  for (const std::string& word : words) {
    if (word == text) {
      *index = k;
      return "";
    }
    why += (k++ == 0 ? " " : ", ") + word;
  }
  return why;
}

}  // namespace option_value
