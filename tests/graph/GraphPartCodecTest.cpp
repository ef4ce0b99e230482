/*
 * Checks that one part of a split factor graph survives the trip through bytes. A fixture builds a
 * seeded random graph and assigns its variables to parts at random; GraphPartition cuts the parts,
 * GraphPartCodec::Append writes them, and Take reads them back with a Frame holding what the
 * receiver already knows. Decoded parts are compared with the built ones, then run in servers
 * against an unsplit graph, and finally damaged or shortened bytes must be refused. Since the
 * seeds are fixed, two fixtures of one size hold equal graphs, which the comparison of the split
 * run relies on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "graph/FactorGraph.h"
#include "graph/GraphPartCodec.h"
#include "graph/GraphPartition.h"
#include "graph/InProcessExchange.h"
#include "graph/PartLead.h"
#include "graph/PartServer.h"
#include "tests/graph/GraphTestUtil.h"

namespace {

using Part = GraphPartition::Part;

// Edges and triangles over one component, a variable an edge holds twice,
// a third of the variables known.
void Build(int num_var, int num_label, graph_test::TestPotentials* potentials, FactorGraph* graph) {
  // The generator is used raw, with a remainder, because mt19937's output is fixed by the standard
  // while the library's distributions may differ between platforms.
  std::mt19937 rng(17);
  const auto pick = [&rng](int below) { return static_cast<int>(rng() % static_cast<unsigned>(below)); };
  std::vector<std::vector<int>> factors;
  // Each variable links to an earlier one, which keeps the graph in one piece. The loop starts at
  // 1 because pick(0) would take a remainder by zero. For 80 variables this gives 79 edges and 26
  // triangles (v = 3, 6, ..., 78), and the self-loop below makes 106 factors.
  for (int v = 1; v < num_var; ++v) {
    factors.push_back({v, pick(v)});
    // The two picks may coincide, so a triangle can hold one variable twice. Braces evaluate left
    // to right, which keeps the draws in a fixed order.
    if (v % 3 == 0) factors.push_back({pick(v), v, pick(v)});
  }
  // The self-loop needs variable 2 to exist, so num_var must be at least 3.
  factors.push_back({2, 2});
  graph->InitGraph(num_var, static_cast<int>(factors.size()), num_label);
  for (int i = 0; i < num_var; ++i) {
    // A label is drawn only for a known variable, so the number of draws depends on the earlier
    // ones; inserting a draw anywhere changes the rest of the graph.
    const bool known = rng() % 3 == 0;
    graph->SetVariableLabel(i, known ? pick(num_label) : 0, known ? 0 : 1);
  }
  for (const std::vector<int>& f : factors) {
    if (f.size() == 2) graph->AddEdgeFactor(f[0], f[1], &potentials->pair);
    if (f.size() == 3) graph->AddTriangleFactor(f[0], f[1], f[2], &potentials->triple);
  }
  graph->OrderAndLayOut();
}

// The graph, its order and owners over parts, and the functions by code
// (the codes of a part's functions follow from them).
struct Fixture {
  static constexpr int kLabels = 3;
  static constexpr int kParts = 3;
  graph_test::TestPotentials potentials{kLabels, 4, 1.2};
  FactorGraph graph;
  std::vector<int32_t> order;
  std::vector<int32_t> owners;
  // The position in this list is the function's code: 0 for pairs, 1 for triples. The pointers
  // lead into potentials, which is declared first; FactorGraph forbids copying, so no copied
  // fixture can point into another one.
  std::vector<FactorFunction*> functions{&potentials.pair, &potentials.triple};

  explicit Fixture(int num_var = 80) {
    Build(num_var, kLabels, &potentials, &graph);
    const std::vector<int> ints = graph.PropagationOrder();
    order.assign(ints.begin(), ints.end());
    // Random owners ignore the graph's structure, so neighbours often fall into different parts
    // and the parts get ghosts and links to test.
    std::mt19937 rng(5);
    owners.resize(graph.variable_count());
    for (int32_t& owner : owners) owner = static_cast<int32_t>(rng() % kParts);
  }
  // Gives one code per function, in the topology's own order. A part holding only triangles lists
  // one function and yields {1}, not {0}.
  std::vector<int32_t> CodesOf(const GraphTopology& topology) const {
    std::vector<int32_t> codes;
    for (const FactorFunction* f : topology.functions()) codes.push_back(f == &potentials.pair ? 0 : 1);
    return codes;
  }
  // The frame keeps a pointer to the fixture's function list, so the fixture must outlive it.
  GraphPartCodec::Frame FrameFor(int part) const { return {part, kParts, kLabels, &functions}; }
  std::vector<char> Encode(const Part& part) const {
    std::vector<char> bytes;
    GraphPartCodec::Append(part, CodesOf(part.topology), &bytes);
    return bytes;
  }
};

// Order matters at each depth: levels, links within a level, messages within a link. Sizes are
// compared before indexing, so lists of unequal length are never read past their end.
bool SameLinks(const std::vector<std::vector<GraphPartition::Link>>& a,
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
}

// The ASSERT checks guard the loops below and leave only this function, not the calling test.
// Functions are compared as pointers, so decoding must lead back to the very same objects.
void ExpectSameTopology(const GraphTopology& a, const GraphTopology& b) {
  ASSERT_EQ(a.variable_count(), b.variable_count());
  ASSERT_EQ(a.factor_count(), b.factor_count());
  EXPECT_EQ(a.label_count(), b.label_count());
  EXPECT_EQ(a.functions(), b.functions());
  for (int v = 0; v < a.variable_count(); ++v) EXPECT_EQ(a.KnownLabel(v), b.KnownLabel(v)) << "variable " << v;
  for (int f = 0; f < a.factor_count(); ++f) {
    ASSERT_EQ(a.FactorArity(f), b.FactorArity(f)) << "factor " << f;
    EXPECT_EQ(a.FactorFunctionIndex(f), b.FactorFunctionIndex(f)) << "factor " << f;
    for (int t = 0; t < a.FactorArity(f); ++t) EXPECT_EQ(a.FactorVariables(f)[t], b.FactorVariables(f)[t]);
  }
}

// Each part from its bytes is the part built from the whole graph, field
// for field, and finds every global id as the built one does, without the
// whole graph's index arrays.
TEST(GraphPartCodecTest, PartFromBytesIsThePartBuilt) {
  const Fixture fx;
  const GraphPartition all(fx.graph.topology(), fx.order, fx.owners, Fixture::kParts);
  for (int p = 0; p < Fixture::kParts; ++p) {
    SCOPED_TRACE("part " + std::to_string(p));
    const Part& built = all.part(p);
    // Two parts back to back, as a group of samples travels.
    std::vector<char> bytes = fx.Encode(built);
    // The end of the first part is where the second must start; Take has to stop exactly here
    // without knowing that more bytes follow.
    const size_t first = bytes.size();
    GraphPartCodec::Append(built, fx.CodesOf(built.topology), &bytes);
    size_t offset = 0;
    Part got, again;
    ASSERT_TRUE(GraphPartCodec::Take(bytes.data(), bytes.size(), &offset, fx.FrameFor(p), &got));
    EXPECT_EQ(offset, first);
    ASSERT_TRUE(GraphPartCodec::Take(bytes.data(), bytes.size(), &offset, fx.FrameFor(p), &again));
    EXPECT_EQ(offset, bytes.size());
    EXPECT_EQ(got.variables, built.variables);
    EXPECT_EQ(got.factors, built.factors);
    EXPECT_EQ(got.ghost_variables, built.ghost_variables);
    EXPECT_EQ(got.ghost_factors, built.ghost_factors);
    EXPECT_EQ(got.local_variable, built.local_variable);
    EXPECT_EQ(got.local_factor, built.local_factor);
    EXPECT_EQ(got.order, built.order);
    EXPECT_EQ(got.steps, built.steps);
    EXPECT_EQ(got.level_start, built.level_start);
    EXPECT_EQ(got.boundary_end, built.boundary_end);
    EXPECT_TRUE(SameLinks(got.sends, built.sends));
    EXPECT_TRUE(SameLinks(got.receives, built.receives));
    ExpectSameTopology(got.topology, built.topology);
    EXPECT_TRUE(got.variable_index.empty() && got.factor_index.empty());
    // The range runs one id past both ends, so ids outside the graph and ids the part does not
    // hold must get the same answer too.
    for (int i = -1; i <= fx.graph.variable_count(); ++i) EXPECT_EQ(got.LocalVariable(i), built.LocalVariable(i));
    for (int f = -1; f <= fx.graph.factor_count(); ++f) EXPECT_EQ(got.LocalFactor(f), built.LocalFactor(f));
  }
}

// Parts that came as bytes serve a lead as the parts built in its process
// do: every run's messages and pass counts are the graph's alone, bit for
// bit, on a graph large enough to lay out its arrays as a large one does.
TEST(GraphPartCodecTest, ServersOfPartsFromBytesRunAsTheGraphAlone) {
  for (const int num_var : {60, 2000}) {
    SCOPED_TRACE("variables " + std::to_string(num_var));
    // Two separate graphs are needed because a run writes its messages into the graph itself.
    Fixture alone(num_var), split(num_var);
    InProcessExchange exchange(Fixture::kParts);
    std::vector<std::unique_ptr<PartServer>> servers;
    PartLead lead(split.graph.topology(), split.order, split.owners, Fixture::kParts, exchange.endpoint(0),
                  [&](int p, Part&& part) {
                    const std::vector<char> bytes = split.Encode(part);
                    // The built part is dropped before decoding, so the server can get its data
                    // from the bytes alone.
                    part = Part();
                    size_t offset = 0;
                    Part taken;
                    ASSERT_TRUE(GraphPartCodec::Take(bytes.data(), bytes.size(), &offset, split.FrameFor(p), &taken));
                    servers.push_back(std::make_unique<PartServer>(std::move(taken)));
                  });
    // A failed ASSERT in the callback leaves only the callback, so the count is checked here.
    // Below, servers[k] talks through endpoint k + 1, which relies on the parts having been handed
    // over in the order 1, 2.
    ASSERT_EQ(servers.size(), static_cast<size_t>(Fixture::kParts - 1));
    split.graph.SetSplit(&lead);
    // The second run does not reset, so it goes on from the messages the first one left, and the
    // servers must have kept theirs between runs as well.
    const PartServer::Command runs[] = {{PropagationKind::kSumProduct, {20, graph_test::kTolerance}, true, true},
                                        {PropagationKind::kMaxProduct, {3, graph_test::kTolerance}, false, false}};
    for (const PartServer::Command& run : runs) {
      const graph_test::Unary unary = graph_test::RandomUnary(num_var, Fixture::kLabels, 8);
      std::vector<std::thread> threads;
      std::vector<std::exception_ptr> failures(servers.size());
      for (size_t k = 0; k < servers.size(); ++k) {
        // k is captured by value since the loop changes it while threads run. Each thread writes
        // only its own entry of failures, so no lock is needed.
        threads.emplace_back([&, k] {
          try {
            // An exception leaving a thread's function would end the whole process, so it is
            // stored and thrown again on the test's thread after the joins.
            servers[k]->Serve(run, exchange.endpoint(static_cast<int>(k) + 1));
          } catch (...) {
            failures[k] = std::current_exception();
            exchange.Abandon();
          }
        });
      }
      // The servers are already started, because the split graph's Propagate needs them as
      // partners while it runs.
      for (FactorGraph* graph : {&alone.graph, &split.graph}) {
        if (run.reset) graph->ResetToUniform();
        for (int i = 0; i < num_var; ++i) std::copy(unary[i].begin(), unary[i].end(), graph->Unary(i));
        graph->Propagate(run.kind, run.limits, run.clamped);
      }
      // Joining comes before failures is read, which makes the threads' writes visible here.
      for (std::thread& t : threads) t.join();
      for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
      }
      EXPECT_EQ(split.graph.LastPassCount(), alone.graph.LastPassCount());
      for (int f = 0; f < alone.graph.factor_count(); ++f) {
        for (int t = 0; t < alone.graph.FactorArity(f); ++t) {
          // Comparing bytes is stricter than ==, which would take 0.0 and -0.0 as equal.
          ASSERT_EQ(std::memcmp(alone.graph.FactorMessage(f, t), split.graph.FactorMessage(f, t),
                                Fixture::kLabels * sizeof(double)), 0) << "factor " << f << " position " << t;
        }
      }
    }
    // The lead is declared after split and so destroyed first; detaching it keeps the graph from
    // holding a pointer to a dead object.
    split.graph.SetSplit(nullptr);
  }
}

// Damaged bytes are refused, whatever field the damage lies in, and the
// offset stays where it was: a part that would step, trade or read outside
// its arrays never comes out.
TEST(GraphPartCodecTest, DamagedPartsAreRefused) {
  const Fixture fx;
  const GraphPartition partition(fx.graph.topology(), fx.order, fx.owners, Fixture::kParts);
  // The damage that links a part to itself writes peer 1, so it fits only while p is 1.
  const int p = 1;
  struct Damage {
    const char* what;
    std::function<void(Part*)> damage;
  };
  const Damage damages[] = {
      {"a step out of range", [](Part* part) { part->steps[0] = static_cast<int32_t>(part->order.size()); }},
      {"a step taken twice", [](Part* part) { part->steps[1] = part->steps[0]; }},
      {"a ghost stepped", [](Part* part) {
         // Steps hold the part's local ids, so the ghost's global id is translated first.
         part->steps[0] = part->LocalVariable(part->ghost_variables[0]);
       }},
      {"an order short of a node", [](Part* part) { part->order.pop_back(); }},
      {"a node twice in the order", [](Part* part) { part->order[0] = part->order[1]; }},
      {"levels past the steps", [](Part* part) { part->level_start.back() += 1; }},
      {"a boundary past its level", [](Part* part) { part->boundary_end[0] = part->level_start[1] + 1; }},
      {"a link to its own part", [](Part* part) {
         // Which levels have links depends on the random owners, so the first link of every
         // non-empty level is changed.
         for (auto& level : part->sends) {
           if (!level.empty()) level[0].peer = 1;
         }
       }},
      {"a link to no part", [](Part* part) {
         for (auto& level : part->receives) {
           // Parts are numbered 0 to 2, which makes kParts the first number without a part.
           if (!level.empty()) level[0].peer = Fixture::kParts;
         }
       }},
      {"a message of no factor", [](Part* part) {
         for (auto& level : part->sends) {
           if (!level.empty()) level[0].messages[0].factor = part->topology.factor_count();
         }
       }},
      {"a message past its block", [](Part* part) {
         for (auto& level : part->receives) {
           if (!level.empty()) level[0].messages[0].slot = 6;
         }
       }},
      {"a ghost also owned", [](Part* part) { part->ghost_variables.push_back(part->variables.back()); }},
      {"ids out of order", [](Part* part) { std::swap(part->factors[0], part->factors[1]); }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    // A fresh part for each case keeps the damages from piling up. Encoding follows the damage, so
    // the bytes are complete and only their content is wrong.
    Part part = partition.BuildPart(fx.graph.topology(), fx.order, p);
    d.damage(&part);
    const std::vector<char> bytes = fx.Encode(part);
    size_t offset = 0;
    Part got;
    EXPECT_FALSE(GraphPartCodec::Take(bytes.data(), bytes.size(), &offset, fx.FrameFor(p), &got));
    EXPECT_EQ(offset, 0u);
  }
  // What the receiving process expects: its labels and its functions.
  const Part part = partition.BuildPart(fx.graph.topology(), fx.order, p);
  const std::vector<char> bytes = fx.Encode(part);
  // The bytes are intact here and only the frame differs. Known labels are drawn from 0 to 2, so a
  // single label leaves 1 and 2 without meaning, and a single function leaves code 1 without one.
  GraphPartCodec::Frame fewer_labels = fx.FrameFor(p);
  fewer_labels.num_label = 1;
  const std::vector<FactorFunction*> one_function{fx.functions[0]};
  GraphPartCodec::Frame fewer_functions = fx.FrameFor(p);
  fewer_functions.functions = &one_function;
  for (const GraphPartCodec::Frame& frame : {fewer_labels, fewer_functions}) {
    size_t offset = 0;
    Part got;
    EXPECT_FALSE(GraphPartCodec::Take(bytes.data(), bytes.size(), &offset, frame, &got));
  }
  // Every cut short.
  for (size_t length = 0; length < bytes.size(); ++length) {
    size_t offset = 0;
    Part got;
    ASSERT_FALSE(GraphPartCodec::Take(bytes.data(), length, &offset, fx.FrameFor(p), &got)) << length;
    ASSERT_EQ(offset, 0u);
  }
}

}  // namespace
