// A node with many neighbours multiplies one message entry per neighbour
// into its beliefs and its messages, far past the range of a double: the
// log-likelihood of a star (a tree, so propagation is exact) must still be
// the exact one, and its scores finite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "tests/model/ModelFixture.h"

namespace {

// A star: node 0 hidden at the centre, leaves 1 .. leaves around it, every
// known_every-th leaf known (0: none); labels cycle through 0 .. L-1, and
// with attributes every node has two of five names.
std::string StarText(int leaves, int L, int known_every, bool attributes) {
  std::ostringstream text;
  for (int i = 0; i <= leaves; ++i) {
    const bool known = i > 0 && known_every > 0 && i % known_every == 0;
    text << (known ? '+' : '?') << (i * 7 % L);
    if (attributes) text << " a" << i % 5 << ":" << 0.25 + 0.1 * (i % 4) << " b" << i % 3 << ":1";
    text << '\n';
  }
  for (int i = 1; i <= leaves; ++i) text << "#edge 0 " << i << '\n';
  return text.str();
}

double LogSumExp(const std::vector<double>& v) {
  const double top = *std::max_element(v.begin(), v.end());
  if (top == -std::numeric_limits<double>::infinity()) return top;
  double sum = 0.0;
  for (double x : v) sum += std::exp(x - top);
  return top + std::log(sum);
}

class HubLikelihoodTest : public ModelFixture {
 protected:
  // ln of the node potential of node i at label y.
  double LogUnary(int i, int y) const {
    const DataSample& sample = *data_->samples[0];
    const DataNode* node = sample.nodes[i];
    const int* ids = sample.AttribIds(*node);
    const double* values = sample.AttribValues(*node);
    double v = 0.0;
    for (int k = 0; k < node->num_attrib; ++k) {
      v += model_->weights[model_->layout.GetAttribParameterId(y, ids[k])] * values[k];
    }
    return v;
  }
  double LogPair(int a, int b) const { return model_->weights[model_->layout.GetEdgeParameterId(0, a, b)]; }
  // ln Z of the star by summing out each leaf for each centre label; with
  // clamped, the known nodes keep their label.
  double LogZ(bool clamped) const {
    const DataSample& sample = *data_->samples[0];
    const int L = data_->num_label;
    auto log_unary = [&](int i, int y) {
      const DataNode* node = sample.nodes[i];
      if (clamped && node->label_kind == 0 && y != node->label) return -std::numeric_limits<double>::infinity();
      return LogUnary(i, y);
    };
    std::vector<double> centre(L);
    for (int c = 0; c < L; ++c) {
      centre[c] = log_unary(0, c);
      for (int k = 1; k < sample.num_node; ++k) {
        std::vector<double> terms(L);
        for (int l = 0; l < L; ++l) terms[l] = log_unary(k, l) + LogPair(c, l);
        centre[c] += LogSumExp(terms);
      }
    }
    return LogSumExp(centre);
  }
  // The score of the stored labels, ln of their unnormalised probability.
  double LogScore() const {
    const DataSample& sample = *data_->samples[0];
    double v = 0.0;
    for (int i = 0; i < sample.num_node; ++i) v += LogUnary(i, sample.nodes[i]->label);
    for (int k = 1; k < sample.num_node; ++k) v += LogPair(sample.nodes[0]->label, sample.nodes[k]->label);
    return v;
  }
  double Value() {
    std::vector<double> gradient(model_->num_param(), 0.0);
    return SampleGradient(0, false, gradient.data());
  }
  // The score of every hidden node in probability_lp.txt.
  std::vector<double> FileScores() const {
    std::vector<double> scores;
    std::istringstream lines(testutil::ReadFile("probability_lp.txt"));
    std::string line;
    while (std::getline(lines, line)) {
      if (line.compare(0, 3, "-1 ") == 0) continue;
      scores.push_back(std::strtod(line.c_str() + line.find(' '), nullptr));
    }
    return scores;
  }
};

// At zero weights every labelling is equally likely: the value is
// -(n + 1) ln L, and every hidden node scores 1/2 with two labels. The
// plain products of the centre (1/L per leaf) end in the subnormal range
// at 1,075 leaves with two labels and at 679 with three, and at 0 after.
TEST_F(HubLikelihoodTest, HiddenStarAtZeroWeights) {
  struct Case {
    int L;
    int leaves;
  };
  for (const Case& c : std::vector<Case>{{2, 1075}, {2, 1076}, {2, 100000}, {3, 679}, {3, 100000}}) {
    SCOPED_TRACE(testing::Message() << c.L << " labels, " << c.leaves << " leaves");
    Build(StarText(c.leaves, c.L, 0, false));
    ASSERT_EQ(data_->num_label, c.L);
    const double exact = -(c.leaves + 1) * std::log(static_cast<double>(c.L));
    EXPECT_NEAR(Value(), exact, 1e-9 * std::fabs(exact));
  }
  const int leaves = 100000;
  Build(StarText(leaves, 2, 0, false));
  config_.niter = 1;
  ASSERT_TRUE(Train());
  const std::vector<double> scores = FileScores();
  ASSERT_EQ(scores.size(), static_cast<size_t>(leaves + 1));
  EXPECT_EQ(std::count(scores.begin(), scores.end(), 0.5), leaves + 1);
}

// Known leaves, attributes and random weights, for both values the
// training methods take: the Bethe value with the known labels clamped
// minus the free one, and the score of the stored labels minus the free
// value; both against the sums by hand. The scores are finite.
TEST_F(HubLikelihoodTest, StarWithKnownLeavesMatchesTheExactValue) {
  struct Case {
    int L;
    int leaves;
    Method method;
  };
  const std::vector<Case> cases = {{2, 4000, Method::kGradient}, {2, 4000, Method::kLbfgs},
                                   {3, 2500, Method::kGradient}, {3, 2500, Method::kLbfgs}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.L << " labels, " << c.leaves << " leaves, method "
                                    << (c.method == Method::kLbfgs ? "lbfgs" : "gradient"));
    Build(StarText(c.leaves, c.L, 3, true));
    RandomWeights(21u, 0.5);
    config_.method = c.method;
    const double exact = (c.method == Method::kLbfgs ? LogZ(true) : LogScore()) - LogZ(false);
    EXPECT_NEAR(Value(), exact, 1e-9 * std::fabs(exact));
    config_.niter = 1;
    ASSERT_TRUE(Train());
    const std::vector<double> scores = FileScores();
    EXPECT_EQ(std::count_if(scores.begin(), scores.end(), [](double s) { return std::isfinite(s); }),
              static_cast<long>(scores.size()));
  }
}

}  // namespace
