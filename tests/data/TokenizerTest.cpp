/*
 * Checks how a line splits into tokens by running a table of inputs through one reused output
 * vector.
 */
#include "data/Tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using Pieces = std::vector<std::string>;

TEST(TokenizerTest, TokensAreRunsOfBytesThatAreNotWhiteSpace) {
  // The lengths 5 and 3 keep the NUL byte, where a plain literal would end.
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
  // Starts filled, so a Tokenize that appended instead of replacing would fail.
  std::vector<std::string_view> tokens = {"left over from the line before"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    Tokenizer::Tokenize(c.first, &tokens);
    EXPECT_EQ(Pieces(tokens.begin(), tokens.end()), c.second);
  }
}

}  // namespace
