#include <gtest/gtest.h>

#include <vector>

#include "data/DataSample.h"

namespace {

// Attribute ids up to 65535 fit in 16 bits and read back as added, node by
// node; a single larger id keeps them all as they are.
TEST(NarrowIdsTest, IdsReadBackTheSameWhetherOrNotNarrowed) {
  const struct {
    const char* name;
    std::vector<std::vector<int>> nodes;
    bool narrows;
  } cases[] = {
      {"small ids, a node without any", {{0, 3, 1}, {}, {65535, 7}}, true},
      {"one id past 16 bits", {{0, 3}, {65536}, {2}}, false},
      {"no attributes", {{}, {}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataSample sample;
    for (const std::vector<int>& ids : c.nodes) {
      sample.AddNode();
      for (const int id : ids) sample.AddAttribute(id, 0.5);
    }
    EXPECT_EQ(sample.NarrowIds(), c.narrows);
    EXPECT_EQ(sample.ids_narrowed(), c.narrows);
    EXPECT_EQ(sample.attrib_ids.empty(), c.narrows);
    for (size_t i = 0; i < c.nodes.size(); ++i) {
      const DataSample::IdView ids = sample.Ids(*sample.nodes[i]);
      std::vector<int> read;
      for (int k = 0; k < sample.nodes[i]->num_attrib; ++k) read.push_back(ids[k]);
      EXPECT_EQ(read, c.nodes[i]) << "node " << i;
    }
  }
}

}  // namespace
