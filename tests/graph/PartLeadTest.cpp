#include <gtest/gtest.h>

#include <cstring>
#include <exception>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "graph/FactorGraph.h"
#include "graph/InProcessExchange.h"
#include "graph/PartLead.h"
#include "graph/PartServer.h"
#include "graph/SplitPropagation.h"
#include "graph/WorkTeam.h"
#include "tests/graph/GraphTestUtil.h"

namespace {

using graph_test::Kind;
using graph_test::Unary;

// Edges and triangles over one component and a few strays, a variable
// that an edge holds twice, and a third of the variables known.
void Build(int num_var, int num_label, unsigned seed, graph_test::TestPotentials* potentials, FactorGraph* graph) {
  std::mt19937 rng(seed);
  const auto pick = [&rng](int below) { return static_cast<int>(rng() % static_cast<unsigned>(below)); };
  std::vector<std::vector<int>> factors;
  for (int v = 1; v < num_var - 2; ++v) {
    factors.push_back({v, pick(v)});
    if (v % 3 == 0) factors.push_back({pick(v), v, pick(v)});
  }
  for (int k = 0; k < num_var / 4; ++k) factors.push_back({pick(num_var - 2), pick(num_var - 2)});
  factors.push_back({4, 4});
  graph->InitGraph(num_var, static_cast<int>(factors.size()), num_label);
  for (int i = 0; i < num_var; ++i) {
    const bool known = rng() % 3 == 0;
    graph->SetVariableLabel(i, known ? pick(num_label) : 0, known ? 0 : 1);
  }
  for (const std::vector<int>& f : factors) {
    if (f.size() == 2) graph->AddEdgeFactor(f[0], f[1], &potentials->pair);
    if (f.size() == 3) graph->AddTriangleFactor(f[0], f[1], f[2], &potentials->triple);
  }
  graph->OrderAndLayOut();
}

struct RunCase {
  Kind kind;
  bool clamped;
  bool reset;
  int max_passes;
  bool new_weights;  // the weights change before the run
};

// What the lead's process does before each run: tells every server which
// run comes (here 1, then the command; 0 ends the serving).
class Announcer final : public SplitPropagation {
 public:
  Announcer(PartLead* lead, MessageExchange* exchange, int parts) : lead_(lead), exchange_(exchange), parts_(parts) {}
  Outcome Run(PropagationKind kind, PassLimits limits, bool clamped, bool reset, MessageLayout* layout,
              WorkTeam* team) override {
    double words[1 + PartServer::kWords] = {1.0};
    PartServer::Encode({kind, limits, clamped, reset}, words + 1);
    for (int p = 1; p < parts_; ++p) exchange_->Send(p, words, 1 + PartServer::kWords);
    return lead_->Run(kind, limits, clamped, reset, layout, team);
  }
  void Stop() {
    double words[1 + PartServer::kWords] = {0.0};
    for (int p = 1; p < parts_; ++p) exchange_->Send(p, words, 1 + PartServer::kWords);
  }

 private:
  PartLead* lead_;
  MessageExchange* exchange_;
  int parts_;
};

void Serve(PartServer* server, MessageExchange* exchange, WorkTeam* team) {
  for (;;) {
    double words[1 + PartServer::kWords];
    exchange->Receive(0, words, 1 + PartServer::kWords);
    if (words[0] == 0.0) return;
    server->Serve(PartServer::Decode(words + 1), exchange, team);
  }
}

// One run as the callers make it, up to the read-out of every message,
// marginal and max-product the graph holds.
std::vector<double> RunAndRead(FactorGraph* graph, const Unary& unary, const RunCase& run) {
  if (run.reset) graph->ResetToUniform();
  for (int i = 0; i < graph->variable_count(); ++i) {
    std::copy(unary[i].begin(), unary[i].end(), graph->Unary(i));
  }
  graph->Propagate(run.kind, {run.max_passes, graph_test::kTolerance}, run.clamped);
  std::vector<double> read;
  const int L = graph->label_count();
  for (int f = 0; f < graph->factor_count(); ++f) {
    for (int t = 0; t < graph->FactorArity(f); ++t) {
      const double* m = graph->FactorMessage(f, t);
      read.insert(read.end(), m, m + L);
    }
  }
  std::vector<double> out(L);
  for (int i = 0; i < graph->variable_count(); ++i) {
    graph->MaxProducts(i, out.data());
    read.insert(read.end(), out.begin(), out.end());
  }
  if (run.kind == Kind::kSumProduct) {
    graph->ComputeMarginals();
    for (int i = 0; i < graph->variable_count(); ++i) read.insert(read.end(), graph->Marginal(i), graph->Marginal(i) + L);
  }
  read.push_back(graph->LastPassCount());
  read.push_back(graph->LastChange());
  read.push_back(static_cast<double>(graph->runs()));
  read.push_back(static_cast<double>(graph->unconverged_runs()));
  return read;
}

// The runs of the table below on a graph of num_var variables, the lead's
// part here and the others on threads of their own, each part's passes on
// a team of team_size: what the split graph reads out must be what the
// graph alone on one thread reads out, run after run.
void ExpectSplitRunsAsAlone(int num_var, int num_label, int parts, int team_size) {
  const RunCase runs[] = {{Kind::kSumProduct, true, true, 30, false},  {Kind::kSumProduct, false, true, 30, false},
                      {Kind::kSumProduct, false, false, 3, true},  {Kind::kMaxProduct, true, true, 30, false},
                      {Kind::kMaxProduct, false, false, 2, false}, {Kind::kSumProduct, true, true, 1, true},
                      {Kind::kSumProduct, false, true, 0, false}};
  graph_test::TestPotentials potentials(num_label, 5 + num_label, 1.5);
  FactorGraph alone, split;
  Build(num_var, num_label, 9, &potentials, &alone);
  Build(num_var, num_label, 9, &potentials, &split);
  const std::vector<int> order_ints = split.PropagationOrder();
  const std::vector<int32_t> order(order_ints.begin(), order_ints.end());
  std::vector<int32_t> owners(split.variable_count());
  std::mt19937 rng(parts);
  for (int32_t& owner : owners) owner = static_cast<int32_t>(rng() % static_cast<unsigned>(parts));
  InProcessExchange exchange(parts);
  std::vector<std::unique_ptr<PartServer>> servers;
  PartLead lead(split.topology(), order, owners, parts, exchange.endpoint(0),
                [&servers](int, GraphPartition::Part&& part) {
                  servers.push_back(std::make_unique<PartServer>(std::move(part)));
                });
  std::vector<std::unique_ptr<WorkTeam>> teams;
  for (int p = 0; p < parts; ++p) teams.push_back(std::make_unique<WorkTeam>(team_size));
  Announcer announcer(&lead, exchange.endpoint(0), parts);
  split.SetSplit(&announcer);
  if (team_size > 1) split.SetTeam(teams[0].get());
  std::vector<std::thread> threads;
  std::vector<std::exception_ptr> failures(parts);
  for (int p = 1; p < parts; ++p) {
    threads.emplace_back([&, p] {
      try {
        Serve(servers[p - 1].get(), exchange.endpoint(p), teams[p].get());
      } catch (...) {
        failures[p] = std::current_exception();
        exchange.Abandon();
      }
    });
  }
  try {
    for (size_t r = 0; r < std::size(runs); ++r) {
      SCOPED_TRACE("run " + std::to_string(r));
      if (runs[r].new_weights) {
        for (double& w : potentials.weights) w *= -0.7;
      }
      const Unary unary = graph_test::RandomUnary(num_var, num_label, 30 + static_cast<unsigned>(r));
      const std::vector<double> want = RunAndRead(&alone, unary, runs[r]);
      const std::vector<double> got = RunAndRead(&split, unary, runs[r]);
      ASSERT_EQ(want.size(), got.size());
      EXPECT_EQ(std::memcmp(want.data(), got.data(), want.size() * sizeof(double)), 0);
    }
    announcer.Stop();
  } catch (...) {
    exchange.Abandon();
    for (std::thread& t : threads) t.join();
    throw;
  }
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

// A graph whose runs its parts make reads out as the graph that runs alone:
// with and without a reset between runs (the parts go on from where they
// were), clamped or not, either kind, runs cut short by the pass limit, and
// weights that change between runs.
TEST(PartLeadTest, SplitRunsReadOutAsTheGraphAlone) {
  for (int num_label : {2, 3, 5}) {
    for (int parts : {2, 3, 4}) {
      SCOPED_TRACE("L=" + std::to_string(num_label) + " P=" + std::to_string(parts));
      ExpectSplitRunsAsAlone(60, num_label, parts, 1);
    }
  }
}

// Parts large enough to share their levels' steps among threads: three
// threads in every part give the bytes of one thread alone.
TEST(PartLeadTest, PartsOnTeamsReadOutAsOneThread) {
  for (int parts : {2, 3}) {
    const int num_label = parts;
    SCOPED_TRACE("L=" + std::to_string(num_label) + " P=" + std::to_string(parts));
    ExpectSplitRunsAsAlone(16000, num_label, parts, 3);
  }
}

}  // namespace
