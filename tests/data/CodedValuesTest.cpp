/*
 * Checks that coding a sample's attribute values loses nothing. Nodes are built from plain
 * vectors, CodeValues is called, and the values read back through Values are compared with those
 * vectors. The same comparison runs after a refused coding, so readers need not know which state a
 * sample is in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "data/DataSample.h"

namespace {

// Comparing bit patterns lets a NaN match itself and tells 0.0 from -0.0; == on doubles does
// neither.
uint64_t Bits(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// A sample of nodes with the given attribute values, ids 0, 1, 2, ...
void AddNodes(DataSample* sample, const std::vector<std::vector<double>>& nodes) {
  for (const std::vector<double>& values : nodes) {
    sample->AddNode();
    // AddAttribute names no node: a value goes to the node added last, so a node's values must
    // follow its AddNode.
    for (size_t k = 0; k < values.size(); ++k) sample->AddAttribute(static_cast<int>(k), values[k]);
  }
  sample->RefreshCounts();
}

// Every value, read through Values, has the bits it was added with.
void ExpectValuesBitForBit(const DataSample& sample, const std::vector<std::vector<double>>& nodes) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    const DataSample::ValueView values = sample.Values(*sample.nodes[i]);
    for (size_t k = 0; k < nodes[i].size(); ++k) {
      EXPECT_EQ(Bits(values[static_cast<int>(k)]), Bits(nodes[i][k])) << "node " << i << ", attribute " << k;
    }
  }
}

TEST(CodedValuesTest, CodedValuesReadBackBitForBit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::vector<double>> cases[] = {
      {{1.0, 1.0, 1.0}, {1.0}},                                  // a file without values
      {{0.674, 0.1 + 0.2, 0.3}, {}, {0.3, 0.674}},               // values one bit apart stay apart
      {{0.0, -0.0}, {nan, inf, -inf}, {std::nextafter(0.0, 1.0)}},  // signed zeros, specials, subnormals
  };
  for (const auto& nodes : cases) {
    DataSample sample;
    AddNodes(&sample, nodes);
    ASSERT_TRUE(sample.CodeValues());
    EXPECT_TRUE(sample.values_coded());
    EXPECT_TRUE(sample.attrib_values.empty());
    ExpectValuesBitForBit(sample, nodes);
  }
}

TEST(CodedValuesTest, TooManyDistinctValuesStayAsRead) {
  std::vector<std::vector<double>> nodes(1);
  // k runs from 0 to 65536 inclusive and halves are exact in a double, so this gives 65537
  // distinct values, one more than 16 bits can number.
  for (int k = 0; k <= 65536; ++k) nodes[0].push_back(k * 0.5);
  DataSample sample;
  AddNodes(&sample, nodes);
  EXPECT_FALSE(sample.CodeValues());
  EXPECT_FALSE(sample.values_coded());
  EXPECT_EQ(sample.attrib_values.size(), 65537u);
  ExpectValuesBitForBit(sample, nodes);
  // One value fewer fits.
  nodes[0].pop_back();
  // nodes now holds the 65536 values from 0 to 32767.5.
  DataSample fits;
  AddNodes(&fits, nodes);
  EXPECT_TRUE(fits.CodeValues());
  ExpectValuesBitForBit(fits, nodes);
}

}  // namespace
