#include <gtest/gtest.h>

#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "graph/BeliefPropagation.h"
#include "graph/GraphPartition.h"
#include "graph/GraphReadout.h"
#include "graph/GraphTopology.h"
#include "graph/InProcessExchange.h"
#include "graph/PartitionedPropagation.h"
#include "tests/graph/GraphTestUtil.h"

namespace {

using graph_test::Kind;
using graph_test::Shape;
using graph_test::Unary;

// Random edges and triangles over a few components, a third of the
// variables known, and the shapes a factor can take at its edges: an edge
// that holds one variable twice, a triangle that holds one twice, and a
// variable with no factor.
Shape RandomShape(unsigned seed, int num_var, int num_label) {
  std::mt19937 rng(seed);
  Shape shape;
  shape.num_var = num_var;
  const auto pick = [&rng](int below) { return static_cast<int>(rng() % static_cast<unsigned>(below)); };
  for (int v = 1; v < shape.num_var - 1; ++v) {
    if (v % 13 != 0) shape.factors.push_back({v, pick(v)});
    if (v % 4 == 0) shape.factors.push_back({pick(v), v, pick(v)});
  }
  for (int k = 0; k < 12; ++k) shape.factors.push_back({pick(shape.num_var - 1), pick(shape.num_var - 1)});
  shape.factors.push_back({5, 5});
  shape.factors.push_back({7, 3, 3});
  shape.known.assign(shape.num_var, -1);
  for (int& k : shape.known) {
    if (rng() % 3 == 0) k = pick(num_label);
  }
  return shape;
}

void Build(const Shape& shape, int num_label, graph_test::TestPotentials* potentials, GraphTopology* topology) {
  // One factor more than filled: a factor never filled has no steps.
  topology->Prepare(shape.num_var, static_cast<int>(shape.factors.size()) + 1, num_label);
  for (int i = 0; i < shape.num_var; ++i) {
    const int known = shape.known.empty() ? -1 : shape.known[i];
    topology->SetVariableLabel(i, known < 0 ? 0 : known, known < 0 ? 1 : 0);
  }
  for (const std::vector<int>& f : shape.factors) {
    if (f.size() == 2) topology->AddEdgeFactor(f[0], f[1], &potentials->pair);
    if (f.size() == 3) topology->AddTriangleFactor(f[0], f[1], f[2], &potentials->triple);
  }
}

struct RunCase {
  Kind kind;
  bool clamped;
  int max_passes;
};

// The whole graph's run in one process: reset, unaries, passes, marginals.
void RunWhole(BeliefPropagation* bp, const GraphTopology& topology, const Unary& unary, const RunCase& run) {
  bp->ResetToUniform();
  for (int i = 0; i < topology.variable_count(); ++i) {
    std::copy(unary[i].begin(), unary[i].end(), bp->Unary(i));
  }
  bp->Propagate(run.kind, {run.max_passes, graph_test::kTolerance}, run.clamped);
  if (run.kind == Kind::kSumProduct) bp->ComputeMarginals();
}

// One part's share of a run: it sets the unaries of the variables it owns.
void RunPart(const RunCase& run, const GraphTopology& topology, const Unary& unary, PartitionedPropagation* part,
             MessageExchange* exchange) {
  part->ResetToUniform();
  for (int i = 0; i < topology.variable_count(); ++i) {
    if (double* u = part->Unary(i)) std::copy(unary[i].begin(), unary[i].end(), u);
  }
  part->Propagate(run.kind, {run.max_passes, graph_test::kTolerance}, run.clamped, exchange);
  if (run.kind == Kind::kSumProduct) part->ComputeMarginals();
}

// The same run with each part on a thread of its own; a part that fails
// stops the others, and its failure is thrown again.
// own[p], when given, is the partition part p runs from, as a process
// that builds its own part alone would.
std::vector<std::unique_ptr<PartitionedPropagation>> RunParts(const GraphPartition& partition,
                                                              const GraphTopology& topology, const Unary& unary,
                                                              const RunCase& run,
                                                              const std::vector<const GraphPartition*>& own = {}) {
  const int parts = partition.part_count();
  std::vector<std::unique_ptr<PartitionedPropagation>> runs;
  for (int p = 0; p < parts; ++p) {
    runs.push_back(std::make_unique<PartitionedPropagation>(own.empty() ? &partition : own[p], p));
  }
  for (auto& part : runs) part->GatherTables();
  InProcessExchange exchange(parts);
  std::vector<std::thread> threads;
  std::vector<std::exception_ptr> failures(parts);
  for (int p = 0; p < parts; ++p) {
    threads.emplace_back([&, p] {
      try {
        RunPart(run, topology, unary, runs[p].get(), exchange.endpoint(p));
      } catch (...) {
        failures[p] = std::current_exception();
        exchange.Abandon();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  return runs;
}

bool SameBits(const double* a, const double* b, size_t count) {
  return a != nullptr && b != nullptr && std::memcmp(a, b, count * sizeof(double)) == 0;
}

std::vector<int32_t> Owners(const std::string& pattern, int num_var, int parts, unsigned seed) {
  std::vector<int32_t> owners(num_var, 0);
  std::mt19937 rng(seed);
  for (int i = 0; i < num_var; ++i) {
    if (pattern == "random") owners[i] = static_cast<int32_t>(rng() % static_cast<unsigned>(parts));
    if (pattern == "blocks") owners[i] = static_cast<int32_t>(static_cast<int64_t>(i) * parts / num_var);
    if (pattern == "strided") owners[i] = i % parts;
    if (pattern == "last") owners[i] = parts - 1;
  }
  return owners;
}

// Each part steps what it owns and trades the boundary of each level, so
// every message the whole run leaves is in its owner's block to the bit,
// and every ghost holds what its part's variables read and wrote; the
// pass count and the last change are the whole run's on every part, and
// so are the owned marginals.
TEST(PartitionedPropagationTest, PartsGiveTheOneProcessRunToTheBit) {
  const RunCase cases[] = {{Kind::kSumProduct, false, 30}, {Kind::kSumProduct, true, 30}, {Kind::kMaxProduct, false, 30},
                      {Kind::kMaxProduct, true, 30},  {Kind::kSumProduct, false, 1}, {Kind::kMaxProduct, true, 2},
                      {Kind::kSumProduct, true, 5}};
  for (int num_label : {2, 3, 6}) {
    graph_test::TestPotentials potentials(num_label, 11 + num_label, 1.5);
    // Two small graphs and one of many levels and long boundaries.
    for (unsigned seed : {1u, 2u, 3u}) {
      const Shape shape = RandomShape(seed, seed == 3 ? 400 : 40, num_label);
      GraphTopology topology;
      Build(shape, num_label, &potentials, &topology);
      BeliefPropagation bp(&topology);
      bp.Prepare();
      const std::vector<int32_t> order = topology.BreadthFirstOrder();
      bp.SetOrder(order);
      const Unary unary = graph_test::RandomUnary(shape.num_var, num_label, seed + 40);
      const size_t L = static_cast<size_t>(num_label);
      for (int parts : {1, 2, 3, 7}) {
        for (const char* pattern : {"random", "blocks", "strided", "last"}) {
          const std::vector<int32_t> owners = Owners(pattern, shape.num_var, parts, seed * 7 + parts);
          const GraphPartition partition(topology, order, owners, parts);
          // Each part also from a partition of its own part alone, as a
          // process that holds one part builds it.
          std::vector<std::unique_ptr<GraphPartition>> alone;
          std::vector<const GraphPartition*> own;
          for (int p = 0; p < parts; ++p) {
            alone.push_back(std::make_unique<GraphPartition>(topology, order, owners, parts, p));
            own.push_back(alone.back().get());
          }
          for (size_t c = 0; c < std::size(cases); ++c) {
            const RunCase& run = cases[c];
            SCOPED_TRACE("L=" + std::to_string(num_label) + " seed " + std::to_string(seed) + " P=" +
                         std::to_string(parts) + " " + pattern +
                         (run.kind == Kind::kSumProduct ? " sum-product" : " max-product") +
                         (run.clamped ? " clamped" : " free") + " passes " + std::to_string(run.max_passes));
            RunWhole(&bp, topology, unary, run);
            const std::vector<const GraphPartition*> from = c % 2 == 1 ? own : std::vector<const GraphPartition*>{};
            const auto part_runs = RunParts(partition, topology, unary, run, from);
            const MessageLayout& whole = bp.layout();
            for (int p = 0; p < parts; ++p) {
              EXPECT_EQ(part_runs[p]->LastPassCount(), bp.LastPassCount());
              const double whole_change = bp.LastChange();
              const double part_change = part_runs[p]->LastChange();
              EXPECT_TRUE(SameBits(&part_change, &whole_change, 1)) << "part " << p;
            }
            for (int f = 0; f < topology.filled_factor_count(); ++f) {
              const double* expected = whole.messages.data() + whole.FactorBase(whole.frank[f]) * L;
              const int arity = topology.FactorArity(f);
              EXPECT_TRUE(SameBits(part_runs[partition.FactorOwner(f)]->FactorBlock(f), expected, 2 * arity * L))
                  << "factor " << f;
              for (int p = 0; p < parts; ++p) {
                const double* ghost = part_runs[p]->FactorBlock(f);
                if (p == partition.FactorOwner(f) || ghost == nullptr) continue;
                for (int t = 0; t < arity; ++t) {
                  if (partition.VariableOwner(topology.FactorVariables(f)[t]) != p) continue;
                  EXPECT_TRUE(SameBits(ghost + 2 * t * L, expected + 2 * t * L, 2 * L))
                      << "ghost of factor " << f << " on part " << p;
                }
              }
            }
            // What the callers read of a run: marginals and joint
            // marginals after sum-product, max-products after max-product.
            const GraphReadout readout(&topology, &bp);
            std::vector<double> got(L * L * L);
            for (int i = 0; i < shape.num_var; ++i) {
              const PartitionedPropagation& owner = *part_runs[partition.VariableOwner(i)];
              const double* expected = &whole.unary[static_cast<size_t>(whole.vrank[i]) * L];
              EXPECT_TRUE(SameBits(owner.Marginal(i), expected, L)) << "variable " << i;
              if (run.kind == Kind::kSumProduct) continue;
              std::vector<double> products(L);
              readout.MaxProducts(i, products.data());
              ASSERT_TRUE(owner.MaxProducts(i, got.data()));
              EXPECT_TRUE(SameBits(got.data(), products.data(), L)) << "max-products of " << i;
            }
            for (int f = 0; run.kind == Kind::kSumProduct && f < topology.filled_factor_count(); ++f) {
              const size_t size = topology.FactorArity(f) == 2 ? L * L : L * L * L;
              ASSERT_TRUE(part_runs[partition.FactorOwner(f)]->FactorMarginal(f, got.data()));
              EXPECT_TRUE(SameBits(got.data(), readout.FactorMarginal(f), size)) << "joint marginal of " << f;
            }
          }
        }
      }
    }
  }
}

// A chain 0 - 1 - 2 - 3 with a triangle (0, 2, 3), variables 0 and 1 on
// part 0 and 2 and 3 on part 1. Breadth first the order is 0, f0, f3, 1,
// 2, 3, f1, f2, so the levels are 0: {0}, 1: {f0, f3}, 2: {1, 2, 3},
// 3: {f1, f2}. Factors go with their first variable: f0, f1, f3 to part
// 0, f2 to part 1.
TEST(PartitionedPropagationTest, PartsHoldTheirOwnStepsAndTheirGhostsOnly) {
  graph_test::TestPotentials potentials(2, 3, 1.0);
  const Shape shape{4, {{0, 1}, {1, 2}, {2, 3}, {0, 2, 3}}, {}};
  GraphTopology topology;
  topology.Prepare(4, 4, 2);
  for (const std::vector<int>& f : shape.factors) {
    if (f.size() == 2) topology.AddEdgeFactor(f[0], f[1], &potentials.pair);
    if (f.size() == 3) topology.AddTriangleFactor(f[0], f[1], f[2], &potentials.triple);
  }
  const std::vector<int32_t> order = topology.BreadthFirstOrder();
  ASSERT_EQ(order, (std::vector<int32_t>{0, 4, 7, 1, 2, 3, 5, 6}));
  const GraphPartition partition(topology, order, {0, 0, 1, 1}, 2);
  EXPECT_EQ(partition.level_count(), 4);
  const int expected_levels[] = {0, 2, 2, 2, 1, 3, 3, 1};
  for (int id = 0; id < 8; ++id) EXPECT_EQ(partition.Level(id), expected_levels[id]) << "node " << id;

  const GraphPartition::Part& zero = partition.part(0);
  const GraphPartition::Part& one = partition.part(1);
  EXPECT_EQ(zero.variables, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(zero.factors, (std::vector<int32_t>{0, 1, 3}));
  EXPECT_EQ(zero.ghost_variables, (std::vector<int32_t>{2, 3}));
  EXPECT_TRUE(zero.ghost_factors.empty());
  EXPECT_EQ(one.variables, (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(one.factors, (std::vector<int32_t>{2}));
  EXPECT_EQ(one.ghost_variables, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(one.ghost_factors, (std::vector<int32_t>{1, 3}));
  // Local ids: part 0 has variables 0 1 2 3 and factors 0 1 3 (local 4,
  // 5, 6); part 1 the same variables and factors 1 2 3 (local 4, 5, 6).
  // The steps by level, those that write across first: on part 0 f3
  // (local 6) before f0 (4), and f1 (5); on part 1 variables 2 and 3,
  // not f2 (5).
  EXPECT_EQ(zero.steps, (std::vector<int32_t>{0, 6, 4, 1, 5}));
  EXPECT_EQ(zero.level_start, (std::vector<uint32_t>{0, 1, 3, 4, 5}));
  EXPECT_EQ(zero.boundary_end, (std::vector<uint32_t>{0, 2, 3, 5}));
  EXPECT_EQ(one.steps, (std::vector<int32_t>{2, 3, 5}));
  EXPECT_EQ(one.level_start, (std::vector<uint32_t>{0, 0, 0, 2, 3}));
  EXPECT_EQ(one.boundary_end, (std::vector<uint32_t>{0, 0, 2, 2}));

  // Blocks of two labels: an edge 4 messages, the triangle 6; unaries for
  // every local variable.
  PartitionedPropagation run_zero(&partition, 0);
  PartitionedPropagation run_one(&partition, 1);
  EXPECT_EQ(run_zero.message_values(), size_t{(4 + 4 + 6) * 2});
  EXPECT_EQ(run_one.message_values(), size_t{(4 + 4 + 6) * 2});
  EXPECT_EQ(run_zero.unary_values(), size_t{4 * 2});
  EXPECT_EQ(run_one.unary_values(), size_t{4 * 2});
  EXPECT_EQ(run_zero.Unary(2), nullptr);
  EXPECT_NE(run_one.Unary(2), nullptr);
  double table[8];
  EXPECT_FALSE(run_one.FactorMarginal(3, table));
  EXPECT_FALSE(run_zero.MaxProducts(3, table));

  // What crosses, at the level of the step that writes it: f3's messages
  // to 2 and 3 (slots 3, 5) at level 1 and f1's to 2 (slot 3) at level 3,
  // from part 0; 2's and 3's messages to f3 and f1 at level 2, from part 1,
  // listed as the passes meet the factors (f3 before f1).
  using Messages = std::vector<std::pair<int, int>>;
  const auto listed = [](const std::vector<GraphPartition::Link>& links, int peer) {
    Messages out;
    for (const GraphPartition::Link& link : links) {
      if (link.peer != peer) continue;
      for (const GraphPartition::BoundaryMessage& m : link.messages) out.emplace_back(m.factor, m.slot);
    }
    return out;
  };
  const Messages none;
  EXPECT_EQ(listed(zero.sends[0], 1), none);
  EXPECT_EQ(listed(zero.sends[1], 1), (Messages{{2, 3}, {2, 5}}));
  EXPECT_EQ(listed(zero.sends[2], 1), none);
  EXPECT_EQ(listed(zero.sends[3], 1), (Messages{{1, 3}}));
  EXPECT_EQ(listed(one.receives[1], 0), (Messages{{2, 3}, {2, 5}}));
  EXPECT_EQ(listed(one.receives[3], 0), (Messages{{0, 3}}));
  EXPECT_EQ(listed(one.sends[2], 0), (Messages{{2, 2}, {2, 4}, {0, 2}}));
  EXPECT_EQ(listed(zero.receives[2], 1), (Messages{{2, 2}, {2, 4}, {1, 2}}));
  for (int level : {0, 1, 3}) EXPECT_TRUE(one.sends[level].empty()) << "level " << level;
}

// A part built alone, as a process that runs one part builds it, is the
// same part as in the partition of all; the others stay empty.
TEST(PartitionedPropagationTest, PartBuiltAloneIsThePartOfAll) {
  graph_test::TestPotentials potentials(3, 5, 1.0);
  const Shape shape = RandomShape(4, 60, 3);
  GraphTopology topology;
  Build(shape, 3, &potentials, &topology);
  const std::vector<int32_t> order = topology.BreadthFirstOrder();
  const std::vector<int32_t> owners = Owners("random", shape.num_var, 3, 9);
  const GraphPartition all(topology, order, owners, 3);
  const auto same_links = [](const std::vector<std::vector<GraphPartition::Link>>& a,
                             const std::vector<std::vector<GraphPartition::Link>>& b) {
    if (a.size() != b.size()) return false;
    for (size_t l = 0; l < a.size(); ++l) {
      if (a[l].size() != b[l].size()) return false;
      for (size_t k = 0; k < a[l].size(); ++k) {
        if (a[l][k].peer != b[l][k].peer || a[l][k].messages.size() != b[l][k].messages.size()) return false;
        for (size_t m = 0; m < a[l][k].messages.size(); ++m) {
          if (a[l][k].messages[m].factor != b[l][k].messages[m].factor ||
              a[l][k].messages[m].slot != b[l][k].messages[m].slot) {
            return false;
          }
        }
      }
    }
    return true;
  };
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE("part " + std::to_string(p));
    const GraphPartition alone(topology, order, owners, 3, p);
    const GraphPartition::Part& mine = alone.part(p);
    const GraphPartition::Part& theirs = all.part(p);
    EXPECT_EQ(mine.variables, theirs.variables);
    EXPECT_EQ(mine.factors, theirs.factors);
    EXPECT_EQ(mine.ghost_variables, theirs.ghost_variables);
    EXPECT_EQ(mine.ghost_factors, theirs.ghost_factors);
    EXPECT_EQ(mine.order, theirs.order);
    EXPECT_EQ(mine.steps, theirs.steps);
    EXPECT_EQ(mine.level_start, theirs.level_start);
    EXPECT_EQ(mine.boundary_end, theirs.boundary_end);
    EXPECT_TRUE(same_links(mine.sends, theirs.sends));
    EXPECT_TRUE(same_links(mine.receives, theirs.receives));
    // Not a vacuous match: the part trades at some level.
    size_t links = 0;
    for (const auto& level : theirs.sends) links += level.size();
    EXPECT_GT(links, size_t{0});
    for (int q = 0; q < 3; ++q) {
      if (q == p) continue;
      EXPECT_FALSE(alone.built(q));
      EXPECT_TRUE(alone.part(q).variables.empty() && alone.part(q).sends.empty());
    }
  }
  EXPECT_THROW(GraphPartition(topology, order, owners, 3, 3), std::invalid_argument);
}

// A partition that does not fit its graph is refused before anything is
// built from it.
TEST(PartitionedPropagationTest, PartitionRefusesOwnersThatDoNotFit) {
  graph_test::TestPotentials potentials(2, 3, 1.0);
  GraphTopology topology;
  topology.Prepare(3, 1, 2);
  topology.AddEdgeFactor(0, 2, &potentials.pair);
  const std::vector<int32_t> order = topology.BreadthFirstOrder();
  EXPECT_THROW(GraphPartition(topology, order, {0, 1}, 2), std::invalid_argument);
  EXPECT_THROW(GraphPartition(topology, order, {0, 2, 1}, 2), std::invalid_argument);
  EXPECT_THROW(GraphPartition(topology, order, {0, -1, 1}, 2), std::invalid_argument);
  EXPECT_THROW(GraphPartition(topology, {0, 1}, {0, 0, 1}, 2), std::invalid_argument);
}

}  // namespace
