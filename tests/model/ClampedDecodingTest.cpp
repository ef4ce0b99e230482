#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/ClampedDecoder.h"
#include "tests/model/ModelFixture.h"

namespace {

class ClampedDecodingTest : public ModelFixture {
 protected:
  // The max-marginals (or, with sum, the marginals) of node i by
  // enumeration, known labels fixed, divided by their sum.
  std::vector<double> ExactBeliefs(const DataSample& sample, int i, bool sum_out = false) {
    const int L = model_->layout.num_label, n = sample.num_node;
    std::vector<double> best(L, 0.0);
    std::vector<int> labels(n, 0);
    while (true) {
      bool fits = true;
      for (int k = 0; k < n; ++k) fits = fits && (sample.nodes[k]->label_kind != 0 || labels[k] == sample.nodes[k]->label);
      if (fits) {
        double value = 1.0;
        for (int k = 0; k < n; ++k) {
          const int* ids = sample.AttribIds(*sample.nodes[k]);
          const double* values = sample.AttribValues(*sample.nodes[k]);
          for (int a = 0; a < sample.nodes[k]->num_attrib; ++a) {
            value *= std::exp(model_->weights[model_->layout.GetAttribParameterId(labels[k], ids[a])] * values[a]);
          }
        }
        for (const DataEdge& e : sample.edges) {
          value *= std::exp(model_->weights[model_->layout.GetEdgeParameterId(e.type, labels[e.from], labels[e.to])]);
        }
        best[labels[i]] = sum_out ? best[labels[i]] + value : std::max(best[labels[i]], value);
      }
      int k = 0;
      while (k < n && ++labels[k] == L) labels[k++] = 0;
      if (k == n) break;
    }
    double sum = 0.0;
    for (double b : best) sum += b;
    for (double& b : best) b /= sum;
    return best;
  }
};

// A tree whose known nodes are leaves (one factor each) and inner nodes:
// decoding with the known labels clamped is exact on it.
TEST_F(ClampedDecodingTest, TreeWithKnownLeavesDecodesExactly) {
  Build("?a x:1\n+b\n?c y:1\n+a\n+c x:0.5\n?b\n+b y:2\n"
        "#edge 0 1\n#edge 0 2 t\n#edge 2 3\n#edge 2 4 t\n#edge 0 5\n#edge 5 6\n");
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    RandomWeights(seed, 1.5);
    const DataSample& sample = *data_->samples[0];
    std::vector<double> phi;
    model_->potentials.NodePotentials(sample, model_->plans[0], &phi);
    FactorGraph* graph = &model_->graphs[0];
    // Max-product gives the max-marginals; with -score marginal, sum-product
    // gives the marginals given the known labels.
    for (ScoreBy score : {ScoreBy::kMaxProduct, ScoreBy::kMarginal}) {
      ClampedDecoder::Decode(model_->potentials, sample, phi, {20, TrainOptions{}.bp_tolerance}, score, graph);
      std::vector<double> belief(3);
      for (int i : {0, 2, 5}) {
        ClampedDecoder::Beliefs(*graph, i, score, belief.data());
        const std::vector<double> exact = ExactBeliefs(sample, i, score == ScoreBy::kMarginal);
        for (int y = 0; y < 3; ++y) EXPECT_NEAR(belief[y], exact[y], 1e-12) << "node " << i << " label " << y;
      }
    }
  }
}

// Pairs of a known leaf and a hidden node of the same label, and known
// pairs that teach that neighbours agree: each hidden node's only evidence
// is its known leaf, which must reach it.
TEST_F(ClampedDecodingTest, KnownLeavesReachTheirHiddenNeighbours) {
  std::string text, edges;
  int node = 0;
  for (int k = 0; k < 12; ++k) {
    const std::string label = k % 2 == 0 ? "a" : "b";
    text += "+" + label + "\n?" + label + "\n+" + label + "\n+" + label + "\n";
    edges += "#edge " + std::to_string(node) + " " + std::to_string(node + 1) + "\n";
    edges += "#edge " + std::to_string(node + 2) + " " + std::to_string(node + 3) + "\n";
    node += 4;
  }
  testutil::TempDir dir;
  const testutil::RunResult run = testutil::RunTraining(dir, text + edges, {"-niter", "20"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The last ranking line: "AUPR AUROC  ========   <aupr> <auroc> ".
  const std::string last = run.out.substr(run.out.rfind("AUPR AUROC"));
  EXPECT_EQ(last.substr(30, 7), "1.0000 ") << last.substr(0, last.find('\n'));
}

}  // namespace
