#ifndef LANTHIX_DATA_STRICTNUMBER_H
#define LANTHIX_DATA_STRICTNUMBER_H

#include <string_view>

// The numbers of a data file's tokens: the whole token is the number, or the
// result is false and *value is left alone.
class StrictNumber {
 public:
  // Decimal digits with an optional sign, within int's range.
  static bool ParseInt(std::string_view token, int* value);
  // A finite number as strtod reads it (decimal or hexadecimal, optional
  // sign and exponent), with its bits: not inf or nan, nor a magnitude that
  // overflows to them; one that underflows reads as 0 or a subnormal.
  static bool ParseFiniteDouble(std::string_view token, double* value);
};

#endif
