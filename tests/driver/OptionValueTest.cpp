// The strict readers of option values: the whole text is the value, or it
// is refused with a reason and the value is left alone.
#include "driver/OptionValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

const int kMin = std::numeric_limits<int>::min();
const int kMax = std::numeric_limits<int>::max();

TEST(OptionValueTest, IntegersAreReadWholeAndWithinTheirRange) {
  struct Case {
    std::string text;
    bool taken;
    int value;
  };
  const std::vector<Case> cases = {
      {"5", true, 5},
      {"+7", true, 7},
      {"-2", true, -2},
      {"007", true, 7},
      {"0", true, 0},
      {"2147483647", true, kMax},
      {"-2147483648", true, kMin},
      // Past 32 bits: atoi wrapped these to 1, -2147483648 and 2147483647.
      {"4294967297", false, 0},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},  // past 64 bits as well
      // A prefix is not the number.
      {"1e9", false, 0},
      {"1.5", false, 0},
      {"1x", false, 0},
      {"0x10", false, 0},
      {"abc", false, 0},
      {"", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {" 5", false, 0},
      {"5 ", false, 0},
      {"\t5", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.text + "]");
    // A start value that no case in the table expects: a refused text must leave 42 in place, and
    // an accepted one must replace it.
    int value = 42;
    // The reader returns the reason for a refusal, so an empty string means the text was taken.
    const std::string why = option_value::ReadInteger(c.text.c_str(), kMin, kMax, &value);
    if (c.taken) {
      EXPECT_EQ(why, "");
      EXPECT_EQ(value, c.value);
    } else {
      EXPECT_EQ(why, "not an integer from -2147483648 to 2147483647");
      EXPECT_EQ(value, 42);
    }
  }
  // A narrower range, and a wide one for sizes beyond int.
  int threads = 42;
  // The values sit right at the limits: 4097 is one too many, -1 one too few, and 4096 itself is
  // taken, as both ends belong to the range. The reason is worded from the limits passed in.
  EXPECT_EQ(option_value::ReadInteger("4097", 0, 4096, &threads), "not an integer from 0 to 4096");
  EXPECT_EQ(option_value::ReadInteger("-1", 0, 4096, &threads), "not an integer from 0 to 4096");
  EXPECT_EQ(threads, 42);
  EXPECT_EQ(option_value::ReadInteger("4096", 0, 4096, &threads), "");
  EXPECT_EQ(threads, 4096);
  // The limits and the target are all long long here, hence 1LL for the lower one.
  long long bytes = 42;
  const long long most = std::numeric_limits<long long>::max();
  EXPECT_EQ(option_value::ReadInteger("9223372036854775807", 1LL, most, &bytes), "");
  EXPECT_EQ(bytes, most);
  // One past the largest long long must be refused, not wrapped or cut to the limit; bytes keeps
  // what the call before stored.
  EXPECT_EQ(option_value::ReadInteger("9223372036854775808", 1LL, most, &bytes),
            "not an integer from 1 to 9223372036854775807");
  EXPECT_EQ(bytes, most);
}

TEST(OptionValueTest, NumbersAreReadWhole) {
  struct Case {
    std::string text;
    bool taken;
    double value;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Decimal, exponent and hexadecimal forms all count as numbers: "0x1p-2" is 1 times 2 to the
  // power -2, or 0.25. ReadInteger, by contrast, refuses "0x10" and "1e9".
  const std::vector<Case> cases = {
      {"0.5e-1", true, 0.05},
      {"-3", true, -3.0},
      {"+.5", true, 0.5},
      {"0x1p-2", true, 0.25},
      {"inf", true, inf},
      {"-infinity", true, -inf},
      {"1e999", true, inf},  // too large: read as what it overflows to, for the option to judge
      {"", false, 0},
      {"abc", false, 0},
      {"0.1x", false, 0},
      {"1.5.", false, 0},
      {".", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.text + "]");
    double value = 42.0;
    const std::string why = option_value::ReadNumber(c.text.c_str(), &value);
    EXPECT_EQ(why, c.taken ? "" : "not a number");
    // Compared exactly, without a tolerance: the parsed text must give the very double that the
    // literal in the table does.
    EXPECT_EQ(value, c.taken ? c.value : 42.0);
  }
  double value = 0.0;
  // NaN stands outside the table because it is unequal even to itself, so EXPECT_EQ on the value
  // would fail.
  EXPECT_EQ(option_value::ReadNumber("nan", &value), "");
  EXPECT_TRUE(std::isnan(value));
}

TEST(OptionValueTest, WordsAreOneOfAList) {
  int index = -1;
  // The index is the word's position in the list, counted from 0, so "accepted" gives 1.
  EXPECT_EQ(option_value::ReadWord("accepted", {"every", "accepted"}, &index), "");
  EXPECT_EQ(index, 1);
  // The match is exact: a prefix, another case, a trailing space or an empty text is no match.
  for (const char* text : {"foo", "Every", "every ", ""}) {
    SCOPED_TRACE(text);
    // Reset in each round, since the accepted word above left 1 here and a refusal must leave the
    // index untouched.
    index = -1;
    EXPECT_EQ(option_value::ReadWord(text, {"every", "accepted"}, &index), "not one of every, accepted");
    EXPECT_EQ(index, -1);
  }
  EXPECT_EQ(option_value::ReadWord("x", {"default"}, &index), "not one of default");
}

}  // namespace
