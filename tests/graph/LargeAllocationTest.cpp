#include "graph/LargeAllocation.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "graph/FactorGraph.h"
#include "tests/graph/GraphTestUtil.h"

namespace {

// Both sides of the size at which allocations get their own mapping, and a
// size that is no multiple of a large page: every byte is there, large ones
// start zeroed, and releasing with the same size leaves nothing behind.
TEST(LargeAllocationTest, EverySizeGivesWritableMemory) {
  const std::size_t large = LargeAllocation::kLargeBytes;
  for (std::size_t bytes : {std::size_t(0), std::size_t(1), large - 1, large, large + 1,
                            (std::size_t(7) << 20) + 5}) {
    SCOPED_TRACE(bytes);
    unsigned char* p = static_cast<unsigned char*>(LargeAllocation::Allocate(bytes));
    ASSERT_NE(p, nullptr);
    if (bytes >= large) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % (std::size_t(2) << 20), 0u);
      EXPECT_EQ(p[0], 0);
      EXPECT_EQ(p[bytes - 1], 0);
    }
    if (bytes > 0) {
      p[0] = 1;
      p[bytes - 1] = 2;
      EXPECT_EQ(p[0] + p[bytes - 1], bytes == 1 ? 4 : 3);
    }
    LargeAllocation::Free(p, bytes);
  }
}

// A graph whose arrays are large enough for their own mappings builds,
// propagates and cleans up like a small one.
TEST(LargeAllocationTest, LargeGraphRunsAndCleansUp) {
  const int n = 100000;  // the message array passes kLargeBytes
  ASSERT_GE(sizeof(double) * 8 * (n - 1), LargeAllocation::kLargeBytes);
  FactorGraph graph;
  graph.InitGraph(n, n - 1, 2);
  graph_test::TestPotentials potentials(2, 7, 1.0);
  for (int i = 0; i + 1 < n; ++i) graph.AddEdgeFactor(i, i + 1, &potentials.pair);
  graph.OrderAndLayOut();
  graph.ResetToUniform();
  for (int i = 0; i < n; ++i) graph.Unary(i)[0] = 0.2 + 0.3 * (i % 7);  // ends that differ
  // A chain: exact after three passes.
  graph.Propagate(PropagationKind::kSumProduct, {10, graph_test::kTolerance}, false);
  graph.ComputeMarginals();
  EXPECT_NEAR(graph.Marginal(n / 2)[0] + graph.Marginal(n / 2)[1], 1.0, 1e-12);
  // Too large to keep its factors' tables, the graph computes each when
  // asked; on a tree each agrees with the marginals of its two ends.
  for (int f : {0, n / 2, n - 2}) {
    const double* p = graph.FactorMarginal(f);
    for (int a = 0; a < 2; ++a) {
      EXPECT_NEAR(p[a * 2] + p[a * 2 + 1], graph.Marginal(f)[a], 1e-12) << f;
      EXPECT_NEAR(p[a] + p[2 + a], graph.Marginal(f + 1)[a], 1e-12) << f;
    }
  }
  graph.Discard();
  EXPECT_EQ(graph.node_count(), 0);
}

}  // namespace
