#include "data/CommonUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include <string>
#include <vector>

namespace {

using Pieces = std::vector<std::string>;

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
  }
}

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
  EXPECT_EQ(CommonUtil::ToInt("99999999999999999999"), static_cast<int>(LONG_MAX));
  EXPECT_DOUBLE_EQ(CommonUtil::ToDouble("0.5:9"), 0.5);
  EXPECT_DOUBLE_EQ(CommonUtil::ToDouble("0x1p-1"), 0.5);
  EXPECT_DOUBLE_EQ(CommonUtil::ToDouble("x"), 0.0);
  EXPECT_TRUE(std::isinf(CommonUtil::ToDouble("inf")));
  EXPECT_TRUE(std::isnan(CommonUtil::ToDouble("nan")));
}

}  // namespace
