#include "data/StrictNumber.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace {

// The white space strtod skips before a number: a token that starts with
// it is not a number as a whole.
bool StrtodSkips(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

bool StrictNumber::ParseInt(std::string_view token, int* value) {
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

bool StrictNumber::ParseFiniteDouble(std::string_view token, double* value) {
  if (token.empty() || StrtodSkips(token[0])) return false;
  // Plain decimal text is converted in place, which is several times faster
  // than strtod: both round correctly, so where from_chars reads the whole
  // token as a finite number, strtod reads the same bits.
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
