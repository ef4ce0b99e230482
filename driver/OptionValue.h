#ifndef LANTHIX_DRIVER_OPTIONVALUE_H
#define LANTHIX_DRIVER_OPTIONVALUE_H

#include <string>
#include <vector>

// Strict readers of an option's value: the whole text must be the value,
// with nothing before or after it. Each sets *value and returns an empty
// string, or leaves *value alone and returns why the text was refused, in
// the words a bad command line's message shows after the option and its
// text ("not an integer from 1 to 10").
namespace option_value {

// A decimal integer, with an optional sign, from min to max.
std::string ReadInteger(const char* text, long long min, long long max, long long* value);
std::string ReadInteger(const char* text, int min, int max, int* value);
// A number as strtod reads it: decimal or hexadecimal, inf and nan too.
std::string ReadNumber(const char* text, double* value);
// One of words; *index is its place among them.
std::string ReadWord(const char* text, const std::vector<std::string>& words, int* index);

}  // namespace option_value

#endif
