/*
 * Pins down how text is cut into tokens and pieces and how numbers are read from them. The cutting
 * tests run over tables of inputs and expected pieces. The number readers are checked on fixed
 * strings first; then the token conversions are held against strtol and strtod, on chosen edge
 * cases and on generated strings.
 */
#include "data/CommonUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Pieces = std::vector<std::string>;

// Space, tab, vertical tab, form feed, carriage return and line feed separate tokens; the byte
// 0xA0 and an embedded NUL stay inside one. Blanks in a row or at the ends give no empty token.
TEST(CommonUtilTest, StringTokenize) {
  const std::vector<std::pair<std::string, Pieces>> cases = {
      {"+3 a:1  b:2\n", {"+3", "a:1", "b:2"}},
      {"", {}},
      {"\r\n", {}},
      {" \t\v\f ", {}},
      {"a\tb", {"a", "b"}},
      {"  lead trail  ", {"lead", "trail"}},
      {"x\xA0y z", {"x\xA0y", "z"}},
      {std::string("a\0b c", 5), {std::string("a\0b", 3), "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(CommonUtil::StringTokenize(c.first), c.second);
    // FirstToken has to agree with the full tokenizing, and is empty where there is no token.
    EXPECT_EQ(CommonUtil::FirstToken(c.first), c.second.empty() ? "" : c.second[0]);
  }
}

// Empty pieces are dropped wherever they fall: "a::1" gives two pieces and ":" none.
TEST(CommonUtilTest, StringSplit) {
  const std::vector<std::pair<std::string, Pieces>> cases = {
      {"a:1", {"a", "1"}},   {"a::1", {"a", "1"}}, {":a:", {"a"}},
      {"a:1:2", {"a", "1", "2"}}, {"abc", {"abc"}}, {"", {}},
      {":", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(CommonUtil::StringSplit(c.first, ':'), c.second);
  }
}

TEST(CommonUtilTest, NumbersReadTheirLeadingPrefix) {
  EXPECT_EQ(CommonUtil::ToInt("12abc"), 12);
  EXPECT_EQ(CommonUtil::ToInt("abc"), 0);
  EXPECT_EQ(CommonUtil::ToInt("-7"), -7);
  // strtol stops at LONG_MAX on overflow, and the narrowing to int then keeps the low bits: -1
  // with a 64-bit long and a 32-bit int, not INT_MAX.
  EXPECT_EQ(CommonUtil::ToInt("99999999999999999999"), static_cast<int>(LONG_MAX));
  EXPECT_DOUBLE_EQ(CommonUtil::ToDouble("0.5:9"), 0.5);
  // Hexadecimal notation counts as a number: 1 times 2 to the power -1 is 0.5.
  EXPECT_DOUBLE_EQ(CommonUtil::ToDouble("0x1p-1"), 0.5);
  EXPECT_DOUBLE_EQ(CommonUtil::ToDouble("x"), 0.0);
  EXPECT_TRUE(std::isinf(CommonUtil::ToDouble("inf")));
  EXPECT_TRUE(std::isnan(CommonUtil::ToDouble("nan")));
}

uint64_t Bits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The token conversions must give strtol's and strtod's results bit for bit,
// signs of zeros and NaNs included; the view ends before the rest of the line.
void ExpectSameAsC(const std::string& line, size_t length) {
  SCOPED_TRACE(line);
  // The view ends after length bytes, while strtol and strtod get the whole line and stop by
  // themselves: for "0.807:9" strtod halts at the colon, just where the token ends.
  const std::string_view token(line.data(), length);
  EXPECT_EQ(CommonUtil::TokenToInt(token), static_cast<int>(std::strtol(line.c_str(), nullptr, 10)));
  EXPECT_EQ(Bits(CommonUtil::TokenToDouble(token)), Bits(std::strtod(line.c_str(), nullptr)));
}

TEST(CommonUtilTest, TokenConversionsAgreeWithTheCLibrary) {
  const std::vector<std::string> tokens = {
      "0.807", "1", "-7", "+2", "-0", "-0.0", ".5", "-.5", "5.", ".", "-", "", "1e", "1e+",
      "1e-5", "2E+3", "007", "12abc", "0x1p3", "0X10", "inf", "-inf", "infinity", "nan", "-nan",
      "nan(7)", "1e999", "-1e999", "1e-400", "4.9e-324", "2.4703282292062328e-324",
      "2.2250738585072011e-308", "1.7976931348623158e308", "1.7976931348623159e308",
      "2147483648", "-2147483649", "99999999999999999999", "9223372036854775808",
      "0.1000000000000000055511151231257827021181583404541015625",
      "3.14159265358979323846264338327950288419716939937510582097494459230781640628620899",
      std::string("1.5\0" "7", 5)};
  for (const std::string& token : tokens) {
    ExpectSameAsC(token, token.size());
    ExpectSameAsC(token + ":9", token.size());  // a value piece followed by more
  }
  // The fixed seed gives the same strings in every run, so a failure can be repeated.
  std::mt19937 random(7);
  const char alphabet[] = "0123456789.-eE+";
  for (int i = 0; i < 20000; ++i) {
    std::string token;
    const int length = 1 + static_cast<int>(random() % 24);
    // sizeof alphabet counts the closing NUL; the minus 1 keeps it from being drawn.
    for (int k = 0; k < length; ++k) token += alphabet[random() % (sizeof alphabet - 1)];
    ExpectSameAsC(token, token.size());
  }
}

}  // namespace
