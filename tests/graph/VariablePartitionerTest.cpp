/*
 * Checks how variables are assigned to parts: which owners PartitionVariables gives, how
 * CutFraction scores them, and whether propagation split by those owners matches a single run over
 * the whole graph. A test describes its graph as a Shape, written out or made by TwoCliques or
 * SocialLike, and Build turns it into a GraphTopology. The owners then go to CutFraction or, in
 * the last test, to a GraphPartition with one thread per part. The tests of cut quality skip when
 * the graph partitioner is not built; those of validity and propagation run regardless.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "graph/BeliefPropagation.h"
#include "graph/GraphPartition.h"
#include "graph/GraphTopology.h"
#include "graph/InProcessExchange.h"
#include "graph/PartitionedPropagation.h"
#include "graph/VariablePartitioner.h"
#include "tests/graph/GraphTestUtil.h"

namespace {

using graph_test::Shape;

// An empty known list leaves each variable hidden. Otherwise a negative entry marks a hidden
// variable, stored as label 0 with kind 1, and any other entry is a known label with kind 0.
// Prepare is told the length of the factor list, so each factor must hold two or three variables:
// another size would be counted but not added.
void Build(const Shape& shape, graph_test::TestPotentials* potentials, GraphTopology* topology) {
  topology->Prepare(shape.num_var, static_cast<int>(shape.factors.size()), potentials->num_label);
  for (int i = 0; i < shape.num_var; ++i) {
    const int known = shape.known.empty() ? -1 : shape.known[i];
    topology->SetVariableLabel(i, known < 0 ? 0 : known, known < 0 ? 1 : 0);
  }
  for (const std::vector<int>& f : shape.factors) {
    if (f.size() == 2) topology->AddEdgeFactor(f[0], f[1], &potentials->pair);
    if (f.size() == 3) topology->AddTriangleFactor(f[0], f[1], f[2], &potentials->triple);
  }
}

// Two cliques of `size` variables joined by the edge (0, 1), clique A on
// the even ids and clique B on the odd ones, so that runs of ids cut both.
Shape TwoCliques(int size) {
  // The bridge comes first, then size * (size - 1) / 2 pairs for each clique. Size 8 gives 1 + 2 *
  // 28 = 57 factors over 16 variables.
  Shape shape{2 * size, {{0, 1}}, {}};
  for (int side = 0; side < 2; ++side) {
    for (int a = 0; a < size; ++a) {
      for (int b = a + 1; b < size; ++b) shape.factors.push_back({2 * a + side, 2 * b + side});
    }
  }
  return shape;
}

// Preferential attachment, five edges per new variable, as in a social
// network: hubs, and every run of ids reaches far back.
Shape SocialLike(int num_var, unsigned seed) {
  // The standard fixes the numbers mt19937 gives for a seed, and the draw below takes a plain
  // remainder instead of a library distribution, whose results may differ between implementations.
  // A seed therefore names the same graph everywhere.
  std::mt19937 rng(seed);
  Shape shape{num_var, {}, {}};
  std::vector<int> ends;
  for (int v = 1; v < num_var; ++v) {
    for (int k = 0; k < 5 && k < v; ++k) {
      // The list holds a variable once for each edge end it has, so a uniform draw favours
      // variables in proportion to their degree. It is empty only at v = 1, which therefore joins
      // variable 0.
      const int target = ends.empty() ? 0 : ends[rng() % ends.size()];
      shape.factors.push_back({v, target});
    }
    // Ends are added only after v has drawn its targets, so v cannot draw itself, though it may
    // draw one target twice. The index size - 1 - k walks back over the factors just added.
    for (int k = 0; k < 5 && k < v; ++k) {
      ends.push_back(v);
      ends.push_back(shape.factors[shape.factors.size() - 1 - k][1]);
    }
  }
  return shape;
}

const PartitionMethod kMethods[] = {PartitionMethod::kContiguous, PartitionMethod::kMetis};

std::string Name(PartitionMethod method) { return method == PartitionMethod::kMetis ? "metis" : "contiguous"; }

// Every owner is a part, every part has a variable when there are enough
// (one each, the last parts, when there are not), whatever the graph; the
// same call gives the same owners again.
TEST(VariablePartitionerTest, OwnersAreValidNonEmptyAndRepeatable) {
  struct Case {
    const char* name;
    Shape shape;
  };
  const Case cases[] = {
      {"empty", {0, {}, {}}},
      {"one variable", {1, {}, {}}},
      {"fewer variables than parts", {3, {{0, 1}, {1, 2}}, {}}},
      {"isolated variables", {12, {}, {}}},
      {"isolated and joined", {12, {{3, 4}, {4, 5}, {3, 5}}, {}}},
      // With a triangle that holds one variable twice: a pair, no loop.
      {"triangles only", {9, {{0, 1, 2}, {2, 3, 4}, {4, 5, 6}, {6, 7, 8}, {8, 0, 4}, {5, 7, 7}}, {}}},
      {"edge held twice", {4, {{0, 0}, {0, 1}, {1, 0}, {2, 3}, {3, 2}, {1, 2}}, {}}},
      {"two cliques", TwoCliques(6)},
      {"social", SocialLike(300, 3)},
  };
  graph_test::TestPotentials potentials(2, 1, 1.0);
  for (const Case& c : cases) {
    GraphTopology topology;
    Build(c.shape, &potentials, &topology);
    const int n = c.shape.num_var;
    for (PartitionMethod method : kMethods) {
      for (int parts : {1, 2, 3, 5, 7, 11}) {
        SCOPED_TRACE(std::string(c.name) + " " + Name(method) + " P=" + std::to_string(parts));
        const std::vector<int32_t> owners = PartitionVariables(topology, parts, method);
        ASSERT_EQ(owners.size(), static_cast<size_t>(n));
        std::vector<int> size(parts, 0);
        for (int32_t p : owners) {
          ASSERT_TRUE(p >= 0 && p < parts) << p;
          ++size[p];
        }
        for (int p = 0; p < parts; ++p) {
          // With fewer variables than parts, the last n parts hold one each: n = 3 and parts = 5
          // gives p >= 2, so parts 2, 3 and 4. With n = 0 the bound becomes p >= parts, which no
          // part meets.
          const bool has_one = p >= parts - std::min(n, parts);
          EXPECT_EQ(size[p] > 0, has_one || n >= parts) << "part " << p;
          if (n <= parts) {
            EXPECT_EQ(size[p], has_one ? 1 : 0) << "part " << p;
          }
        }
        EXPECT_EQ(PartitionVariables(topology, parts, method), owners);
      }
    }
    EXPECT_EQ(PartitionVariables(topology, 4), PartitionVariables(topology, 4, PartitionMethod::kMetis));
  }
}

TEST(VariablePartitionerTest, RefusesNoPartsAndReleasedFactors) {
  graph_test::TestPotentials potentials(2, 1, 1.0);
  GraphTopology topology;
  Build({3, {{0, 1}, {1, 2}}, {}}, &potentials, &topology);
  EXPECT_THROW(PartitionVariables(topology, 0, PartitionMethod::kContiguous), std::invalid_argument);
  EXPECT_THROW(PartitionVariables(topology, 0, PartitionMethod::kMetis), std::invalid_argument);
  ASSERT_TRUE(topology.ReleaseFactorVariables());
  // Runs of ids need only the degrees; the partitioner needs the factors.
  EXPECT_EQ(PartitionVariables(topology, 2, PartitionMethod::kContiguous).size(), size_t{3});
  if (GraphPartitionerBuilt()) {
    EXPECT_THROW(PartitionVariables(topology, 2, PartitionMethod::kMetis), std::invalid_argument);
  }
}

// A factor is cut when its variables are not all on one part, however
// many parts it spans.
TEST(VariablePartitionerTest, CutFractionCountsFactorsAcrossParts) {
  graph_test::TestPotentials potentials(2, 1, 1.0);
  GraphTopology topology;
  // Owners {0, 0, 1, 1, 2} cut {1, 2}, {0, 2, 3} and {3, 4, 0}, three of six. With five different
  // owners only {4, 4} stays whole: it can never be cut but still counts in the total.
  Build({5, {{0, 1}, {1, 2}, {2, 3}, {0, 2, 3}, {3, 4, 0}, {4, 4}}, {}}, &potentials, &topology);
  EXPECT_DOUBLE_EQ(CutFraction(topology, {0, 0, 0, 0, 0}), 0.0);
  EXPECT_DOUBLE_EQ(CutFraction(topology, {0, 0, 1, 1, 2}), 3.0 / 6.0);
  EXPECT_DOUBLE_EQ(CutFraction(topology, {0, 1, 2, 3, 4}), 5.0 / 6.0);
  GraphTopology none;
  Build({3, {}, {}}, &potentials, &none);
  // A graph without factors must give 0, not the NaN of 0 / 0.
  EXPECT_DOUBLE_EQ(CutFraction(none, {0, 1, 0}), 0.0);
}

// The one edge between two cliques is the cut of two parts, though the
// cliques interleave in id order.
TEST(VariablePartitionerTest, PartitionerCutsTheBridgeBetweenTwoCliques) {
  if (!GraphPartitionerBuilt()) GTEST_SKIP() << "built without the graph partitioner";
  graph_test::TestPotentials potentials(2, 1, 1.0);
  const Shape shape = TwoCliques(8);
  GraphTopology topology;
  Build(shape, &potentials, &topology);
  const std::vector<int32_t> owners = PartitionVariables(topology, 2, PartitionMethod::kMetis);
  // Variables 0 and 1 stand for their cliques: even ids must share the owner of 0, odd ids that of
  // 1. Which part number each clique gets is left open.
  for (int i = 2; i < shape.num_var; ++i) EXPECT_EQ(owners[i], owners[i % 2]) << "variable " << i;
  EXPECT_NE(owners[0], owners[1]);
  EXPECT_DOUBLE_EQ(CutFraction(topology, owners), 1.0 / static_cast<double>(shape.factors.size()));
  // A break after id 7 would split each clique four and four and cut 4 * 4 pairs in each: 32 of 57
  // factors, about 0.56.
  EXPECT_GT(CutFraction(topology, PartitionVariables(topology, 2, PartitionMethod::kContiguous)), 0.4);
}

// On a social-like graph the partitioner cuts far fewer factors than runs
// of ids or dealing ids round, and its parts still weigh about the same.
TEST(VariablePartitionerTest, PartitionerCutsFewFactorsOfASocialGraphInBalancedParts) {
  if (!GraphPartitionerBuilt()) GTEST_SKIP() << "built without the graph partitioner";
  graph_test::TestPotentials potentials(2, 1, 1.0);
  const Shape shape = SocialLike(4000, 7);
  GraphTopology topology;
  Build(shape, &potentials, &topology);
  for (int parts : {2, 4, 8}) {
    SCOPED_TRACE("P=" + std::to_string(parts));
    const std::vector<int32_t> metis = PartitionVariables(topology, parts, PartitionMethod::kMetis);
    std::vector<int32_t> dealt(shape.num_var);
    for (int i = 0; i < shape.num_var; ++i) dealt[i] = i % parts;
    const double cut = CutFraction(topology, metis);
    EXPECT_LT(cut, 0.75 * CutFraction(topology, PartitionVariables(topology, parts, PartitionMethod::kContiguous)));
    EXPECT_LT(cut, 0.75 * CutFraction(topology, dealt));
    std::vector<long long> weight(parts, 0);
    long long total = 0;
    for (int i = 0; i < shape.num_var; ++i) {
      // A variable weighs its degree plus one, so hubs count for their factors and a variable
      // without factors would still count. The heaviest part must stay under 1.1 times the mean
      // weight.
      weight[metis[i]] += topology.Degree(i) + 1;
      total += topology.Degree(i) + 1;
    }
    EXPECT_LT(*std::max_element(weight.begin(), weight.end()), 1.1 * static_cast<double>(total) / parts);
  }
}

// Parts cut by the partitioner propagate side by side to the one-process
// marginals, bit for bit.
TEST(VariablePartitionerTest, PartitionerOwnersPropagateAsOneProcess) {
  const int L = 3;
  graph_test::TestPotentials potentials(L, 5, 1.5);
  Shape shape = SocialLike(200, 11);
  // SocialLike makes only edges, so these add a triangle that repeats a variable and one over
  // three different variables.
  shape.factors.push_back({4, 9, 9});
  shape.factors.push_back({10, 20, 30});
  shape.known.assign(shape.num_var, -1);
  for (int i = 0; i < shape.num_var; i += 3) shape.known[i] = i % L;
  GraphTopology topology;
  Build(shape, &potentials, &topology);
  BeliefPropagation bp(&topology);
  bp.Prepare();
  const std::vector<int32_t> order = topology.BreadthFirstOrder();
  // The partition below is given this same order. Floating-point results depend on the order of
  // operations, so a match to the last bit needs it to be shared.
  bp.SetOrder(order);
  const graph_test::Unary unary = graph_test::RandomUnary(shape.num_var, L, 3);
  const PassLimits limits{20, graph_test::kTolerance};
  bp.ResetToUniform();
  for (int i = 0; i < shape.num_var; ++i) std::copy(unary[i].begin(), unary[i].end(), bp.Unary(i));
  bp.Propagate(graph_test::Kind::kSumProduct, limits, true);
  bp.ComputeMarginals();

  const int parts = 3;
  const std::vector<int32_t> owners = PartitionVariables(topology, parts, PartitionMethod::kMetis);
  const GraphPartition partition(topology, order, owners, parts);
  std::vector<std::unique_ptr<PartitionedPropagation>> runs;
  for (int p = 0; p < parts; ++p) runs.push_back(std::make_unique<PartitionedPropagation>(&partition, p));
  for (auto& run : runs) run->GatherTables();
  InProcessExchange exchange(parts);
  std::vector<std::exception_ptr> failures(parts);
  std::vector<std::thread> threads;
  for (int p = 0; p < parts; ++p) {
    // The loop changes p while earlier threads run, so it is captured by value. The rest is
    // captured by reference and outlives the threads, which are joined below. Each thread writes
    // only its own run and its own slot in failures.
    threads.emplace_back([&, p] {
      try {
        PartitionedPropagation& run = *runs[p];
        run.ResetToUniform();
        for (int i = 0; i < shape.num_var; ++i) {
          // A null row means this part holds no unary for the variable, which is then skipped.
          if (double* u = run.Unary(i)) std::copy(unary[i].begin(), unary[i].end(), u);
        }
        run.Propagate(graph_test::Kind::kSumProduct, limits, true, exchange.endpoint(p));
        run.ComputeMarginals();
      } catch (...) {
        // An exception that left the thread function would end the process, so it is kept and
        // rethrown on the main thread, after the joins: destroying a thread that is still joinable
        // would end the process too.
        failures[p] = std::current_exception();
        exchange.Abandon();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  const MessageLayout& whole = bp.layout();
  // Equal pass counts show that each part stopped at the same pass as the single run.
  for (int p = 0; p < parts; ++p) EXPECT_EQ(runs[p]->LastPassCount(), bp.LastPassCount());
  for (int i = 0; i < shape.num_var; ++i) {
    // The whole run stores its rows of L doubles by rank, so vrank turns the variable's id into
    // its row.
    const double* expected = &whole.unary[static_cast<size_t>(whole.vrank[i]) * L];
    const double* got = runs[owners[i]]->Marginal(i);
    ASSERT_NE(got, nullptr) << "variable " << i;
    // Comparing bytes is stricter than ==, which takes 0.0 and -0.0 as equal.
    EXPECT_EQ(std::memcmp(got, expected, L * sizeof(double)), 0) << "variable " << i;
  }
}

}  // namespace
