// Whole training runs over varied inputs against the outputs of the
// reference revision faithful-1 (and, for -method lbfgs, of the revision
// that wired L-BFGS in): standard output, dict.txt and probability_lp.txt.
// The cases are listed in golden/speed/cases.txt and the expected files are
// rewritten by golden/speed/regenerate.sh.
//
// Faster message schedules may reassociate products, so numbers are compared
// with a tolerance: 1e-9 relative, plus half a unit of the last printed
// digit for the rounding of each side (a value printed with four decimals can
// flip its last digit under a tiny change). Everything that is not a number
// must match byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/TestUtil.h"

namespace {

const std::string kDir = LANTHIX_SOURCE_DIR "/tests/model/golden/speed/";

struct Token {
  bool number = false;
  std::string text;
  double value = 0.0;
  int decimals = 0;
};

bool StartsNumber(const std::string& s, size_t i) {
  if (std::isdigit(static_cast<unsigned char>(s[i]))) return true;
  return s[i] == '-' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]));
}

// Numbers (an optional minus, digits, an optional fraction) and the text
// between them. "-nan" and "nan" stay text, so they must match exactly.
std::vector<Token> Tokenize(const std::string& s) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < s.size()) {
    Token token;
    const size_t start = i;
    if (StartsNumber(s, i)) {
      token.number = true;
      if (s[i] == '-') ++i;
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
      if (i + 1 < s.size() && s[i] == '.' && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
        const size_t point = ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        token.decimals = static_cast<int>(i - point);
      }
      token.text = s.substr(start, i - start);
      token.value = std::strtod(token.text.c_str(), nullptr);
    } else {
      while (i < s.size() && !StartsNumber(s, i)) ++i;
      token.text = s.substr(start, i - start);
    }
    tokens.push_back(token);
  }
  return tokens;
}

// Integers (labels, counts, iteration numbers) must be equal.
bool Close(const Token& a, const Token& b) {
  if (a.text == b.text) return true;
  if (a.decimals == 0 || b.decimals == 0) return false;
  const double scale = std::max(std::fabs(a.value), std::fabs(b.value));
  const double last_digit = std::pow(10.0, -std::max(a.decimals, b.decimals));
  const double allowed = 1e-9 * scale + last_digit * (1 + 1e-6);
  return std::fabs(a.value - b.value) <= allowed;
}

// Empty when the texts agree; otherwise where they first differ.
std::string Compare(const std::string& expected, const std::string& actual) {
  if (expected == actual) return "";
  const std::vector<Token> e = Tokenize(expected);
  const std::vector<Token> a = Tokenize(actual);
  for (size_t k = 0; k < e.size() && k < a.size(); ++k) {
    const bool same_kind = e[k].number == a[k].number;
    if (same_kind && (e[k].number ? Close(e[k], a[k]) : e[k].text == a[k].text)) continue;
    return "token " + std::to_string(k) + ": expected '" + e[k].text + "', got '" + a[k].text + "'";
  }
  if (e.size() != a.size()) {
    return "expected " + std::to_string(e.size()) + " tokens, got " + std::to_string(a.size());
  }
  return "";
}

TEST(GoldenOutputTest, ComparisonToleratesOnlyLastDigitNoise) {
  struct Case {
    std::string expected;
    std::string actual;
    bool same;
  };
  const std::vector<Case> cases = {
      {"[Iter   1] log-likelihood : -12.46000000\n", "[Iter   1] log-likelihood : -12.46000000\n", true},
      {"x 0.12345678 y", "x 0.12345679 y", true},  // a flipped last digit
      {"x 0.12345678 y", "x 0.12345680 y", false},
      {"x -132.47077355 y", "x -132.47077365 y", true},  // within 1e-9 relative
      {"x -132.47077355 y", "x -132.47077380 y", false},
      {"0 0.5000\n", "0 0.4999\n", true},
      {"0 0.5000\n", "0 0.4998\n", false},
      {"0 0.5000\n", "1 0.5000\n", false},
      {"AUPR 0.0000 -nan \n", "AUPR 0.0000 nan \n", false},
      {"a 1\n", "a 1\nb 2\n", false},
      {"a b\n", "a  b\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected + " / " + c.actual);
    EXPECT_EQ(Compare(c.expected, c.actual).empty(), c.same);
  }
}

struct GoldenCase {
  std::string name;
  std::string input;
  std::vector<std::string> args;
};

std::vector<GoldenCase> ReadCases() {
  std::vector<GoldenCase> cases;
  std::istringstream lines(testutil::ReadFile(kDir + "cases.txt"));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    GoldenCase c;
    if (!(words >> c.name >> c.input)) continue;
    std::string arg;
    while (words >> arg) c.args.push_back(arg);
    cases.push_back(c);
  }
  return cases;
}

TEST(GoldenOutputTest, TrainingRunsMatchReference) {
  const std::vector<GoldenCase> cases = ReadCases();
  ASSERT_FALSE(cases.empty());
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    const testutil::RunResult run = testutil::RunTraining(dir, testutil::ReadFile(kDir + c.input), c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    // Every reference case runs to its -niter.
    const auto niter = std::find(c.args.begin(), c.args.end(), "-niter");
    ASSERT_TRUE(niter != c.args.end() && niter + 1 != c.args.end());
    // The reason, then how many runs used all their passes, if any did.
    const std::string stop = "training stopped at iteration " + niter[1] + ": reached -niter " + niter[1] + "\n";
    EXPECT_EQ(run.err.substr(0, stop.size()), stop);
    const std::string rest = run.err.substr(std::min(stop.size(), run.err.size()));
    EXPECT_TRUE(rest.empty() || (rest.rfind("propagation: ", 0) == 0 && rest.find('\n') == rest.size() - 1)) << rest;
    EXPECT_EQ(Compare(testutil::ReadFile(kDir + c.name + ".out"), run.out), "");
    EXPECT_EQ(testutil::ReadFile(dir.File("dict.txt")),
              testutil::ReadFile(kDir + c.name + ".dict.txt"));
    EXPECT_EQ(Compare(testutil::ReadFile(kDir + c.name + ".probability_lp.txt"),
                      testutil::ReadFile(dir.File("probability_lp.txt"))),
              "");
  }
}

}  // namespace
