#ifndef LANTHIX_DATA_COMMONUTIL_H
#define LANTHIX_DATA_COMMONUTIL_H

#include <string>
#include <string_view>
#include <vector>

class CommonUtil {
 public:
  // Tokens of the text: maximal runs of bytes that are not ASCII white space
  // (space, \t, \n, \v, \f, \r). Bytes of 128 and above belong to tokens.
  static std::vector<std::string> StringTokenize(std::string line);
  // The same tokens as views into line, into *tokens (cleared first): the
  // readers' loop, without a string per token.
  static void TokenizeViews(std::string_view line, std::vector<std::string_view>* tokens);
  // The first of those tokens, empty when the line has none: for scans that
  // look at the head of each line only.
  static std::string_view FirstToken(std::string_view line);
  // The non-empty pieces of the text between occurrences of sep.
  static std::vector<std::string> StringSplit(std::string line, char sep);
  // Number conversions with the meaning of atoi and atof: the leading numeric
  // prefix counts, no prefix gives 0.
  static int ToInt(const std::string& text);
  static double ToDouble(const std::string& text);
  // The same conversions of a token that views a NUL-terminated line and ends
  // where strtol and strtod stop anyway (white space, a colon, the line's
  // end). Plain decimal text is converted in place, which is several times
  // faster; the rest (signs '+', hex, inf, nan, out of range) goes through
  // strtol and strtod, so the results are theirs bit for bit.
  static int TokenToInt(std::string_view token);
  static double TokenToDouble(std::string_view token);
  // Strict conversions: the whole token is the number, or the result is
  // false and *value is left alone. An integer is decimal digits with an
  // optional sign, within int's range.
  static bool ParseInt(std::string_view token, int* value);
  // A finite number as strtod reads it (decimal or hexadecimal, optional
  // sign and exponent), with its bits: not inf or nan, nor a magnitude that
  // overflows to them; one that underflows reads as 0 or a subnormal.
  static bool ParseFiniteDouble(std::string_view token, double* value);
};

#endif
