// The strict conversions of the readers: a token is a number only when the
// whole of it is one, and then it reads to the very bits the C library
// gives (the loose conversions' values, which files were trained on).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data/StrictNumber.h"

namespace {

uint64_t Bits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// What ParseFiniteDouble must do with the token: take what strtod reads
// when it reads the whole token to a finite value, refuse the rest. The
// token is followed by more text, as in a line, which must not be read.
void ExpectStrictStrtod(const std::string& token) {
  SCOPED_TRACE(token);
  const std::string line = token + "9 x";
  char* end = nullptr;
  const double expected = std::strtod(token.c_str(), &end);
  const bool whole = !token.empty() && end == token.c_str() + token.size() && token.find('\0') == std::string::npos &&
                     std::isfinite(expected) && !std::isspace(static_cast<unsigned char>(token[0]));
  double value = -123.0;
  EXPECT_EQ(StrictNumber::ParseFiniteDouble(std::string_view(line.data(), token.size()), &value), whole);
  if (whole) {
    EXPECT_EQ(Bits(value), Bits(expected));
  } else {
    EXPECT_EQ(value, -123.0);
  }
}

TEST(StrictNumberTest, FiniteValuesAreStrtodsWholeReadings) {
  const std::vector<std::string> tokens = {
      "0.807", "1", "-7", "+2", "-0", "-0.0", ".5", "-.5", "+.5", "5.", ".", "-", "+", "", "1e", "1e+", "1e-5",
      "2E+3", "007", "12abc", "1,5", "1.5.", "0x1p3", "0X10", "-0x1.8p1", "0x", "inf", "-inf", "infinity", "nan",
      "-nan", "nan(7)", "1e999", "-1e999", "1e400", "1e-400", "-1e-400", "4.9e-324", "2.4703282292062328e-324",
      "2.2250738585072011e-308", "1.7976931348623158e308", "1.7976931348623159e308", "1.8e308",
      "0.1000000000000000055511151231257827", "9007199254740993", std::string("1\0", 2), std::string("\0", 1),
      " 1", "1 ", "\t1", "--1", "+-1", "1e5x", "١",
  };
  for (const std::string& token : tokens) ExpectStrictStrtod(token);
  // Decimal text of every shape: digits, point, sign and exponent at random,
  // long mantissas (where rounding is hard) and huge and tiny exponents.
  std::mt19937 rng(42);
  const char pieces[] = "0123456789012345678901234567890123456789.eE+-x";
  for (int k = 0; k < 20000; ++k) {
    std::string token;
    const int length = 1 + static_cast<int>(rng() % 30);
    for (int i = 0; i < length; ++i) token += pieces[rng() % (sizeof(pieces) - 1)];
    ExpectStrictStrtod(token);
    ExpectStrictStrtod(std::to_string(rng() % 1000) + "." + std::to_string(rng()) + "e" +
                       std::to_string(static_cast<int>(rng() % 700) - 350));
  }
}

TEST(StrictNumberTest, IntegersAreWholeDecimalTokensWithinInt) {
  const std::vector<std::pair<std::string, int>> good = {
      {"0", 0}, {"7", 7}, {"-0", 0}, {"+3", 3}, {"007", 7}, {"-12", -12},
      {"2147483647", INT_MAX}, {"-2147483648", INT_MIN}, {"00000000000000000000042", 42},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.first);
    int value = -5;
    EXPECT_TRUE(StrictNumber::ParseInt(c.first, &value));
    EXPECT_EQ(value, c.second);
  }
  const std::vector<std::string> bad = {
      "", "+", "-", "2147483648", "-2147483649", "4294967297", "99999999999999999999999", "1.5", "1x", "0x1",
      "abc", " 1", "1 ", "+-1", "--1", "1e3", std::string("1\0", 2), std::string("\0", 1),
  };
  for (const std::string& token : bad) {
    SCOPED_TRACE(token);
    int value = -5;
    EXPECT_FALSE(StrictNumber::ParseInt(token, &value));
    EXPECT_EQ(value, -5);
  }
}

}  // namespace
