#include <gtest/gtest.h>

#include <stdexcept>

#include "data/DataNode.h"

namespace {

// The start of a node's attributes reads back as set across the 32-bit
// border, up to 2^40 - 1; past it the node refuses rather than wrap.
TEST(NodeAttribStartTest, StartsReadBackUpToFortyBits) {
  for (const long long start : {0LL, 1LL, (1LL << 32) - 1, 1LL << 32, (1LL << 32) + 5, (1LL << 40) - 1}) {
    DataNode node;
    node.label_kind = 1;
    node.set_attrib_start(start);
    EXPECT_EQ(node.attrib_start(), start);
    EXPECT_EQ(node.label_kind, 1);
  }
  DataNode node;
  EXPECT_THROW(node.set_attrib_start(1LL << 40), std::length_error);
  EXPECT_THROW(node.set_attrib_start(-1), std::length_error);
  EXPECT_EQ(sizeof(DataNode), 16u);
}

}  // namespace
