// The prior on the weights: its two strengths, its centre leaning toward
// equal labels, its value and gradient, and how the trainer applies it.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "model/Prior.h"
#include "model/WeightLayout.h"
#include "tests/model/ModelFixture.h"

namespace {

TrainOptions Strengths(double l2, double l2_node, double l2_edge, double homophily) {
  TrainOptions options;
  options.l2 = l2;
  options.l2_node = l2_node;
  options.l2_edge = l2_edge;
  options.edge_homophily = homophily;
  return options;
}

std::vector<double> RandomVector(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  std::vector<double> v(n);
  for (double& x : v) x = u(rng);
  return v;
}

// Three labels, two attributes, two edge types.
WeightLayout SmallLayout() {
  WeightLayout layout;
  layout.Build(3, 2, 2);
  return layout;
}

// An edge weight is centred at M for equal labels; a triangle weight at M
// times the share of its label pairs that are equal, whatever its kind,
// the ordering of its labels, or whether two of its positions are one node.
TEST(PriorTest, CentreFavoursEqualLabels) {
  const WeightLayout layout = SmallLayout();
  const double m = 1.5;
  const Prior prior(layout, Strengths(0.0, -1.0, 2.0, m));
  for (int id = 0; id < layout.num_attrib_param; ++id) EXPECT_EQ(prior.Centre(id), 0.0) << id;
  for (int type = 0; type < 2; ++type) {
    EXPECT_EQ(prior.Centre(layout.GetEdgeParameterId(type, 2, 2)), m);
    EXPECT_EQ(prior.Centre(layout.GetEdgeParameterId(type, 0, 0)), m);
    EXPECT_EQ(prior.Centre(layout.GetEdgeParameterId(type, 0, 2)), 0.0);
    EXPECT_EQ(prior.Centre(layout.GetEdgeParameterId(type, 2, 1)), 0.0);
  }
  struct Triple {
    int kind, a, b, c;
    double centre;
  };
  const std::vector<Triple> triples = {
      {0, 1, 1, 1, m}, {0, 0, 2, 0, m / 3}, {0, 2, 0, 0, m / 3}, {0, 0, 1, 2, 0.0},
      {1, 2, 2, 2, m}, {1, 2, 1, 2, m / 3}, {1, 1, 2, 2, m / 3}, {1, 2, 1, 0, 0.0},
      {2, 0, 0, 0, m}, {2, 1, 0, 1, m / 3}, {2, 2, 1, 0, 0.0},
  };
  for (const Triple& t : triples) {
    EXPECT_DOUBLE_EQ(prior.Centre(layout.GetTriangleParameterId(t.kind, t.a, t.b, t.c)), t.centre)
        << "kind " << t.kind << ": " << t.a << t.b << t.c;
  }
  // A triangle over two nodes (a a b, a b a, a b b) reads the weight of its
  // label triple.
  for (int kind = 0; kind < WeightLayout::kTriangleKinds; ++kind) {
    for (int shape = 0; shape < 3; ++shape) {
      const std::vector<int>& reduced = layout.reduced_triangle_offset[kind][shape];
      EXPECT_EQ(prior.Centre(layout.TriangleBlock(kind) + reduced[1 * 3 + 1]), m);
      EXPECT_DOUBLE_EQ(prior.Centre(layout.TriangleBlock(kind) + reduced[1 * 3 + 2]), m / 3);
    }
  }
  // No edge strength, no pull: the centre is not kept.
  const Prior loose(layout, Strengths(0.0, 1.0, -1.0, m));
  for (int id = 0; id < layout.num_param; ++id) EXPECT_EQ(loose.Centre(id), 0.0) << id;
}

// Each block takes -l2's strength unless it has its own.
TEST(PriorTest, StrengthsFallBackToL2) {
  const WeightLayout layout = SmallLayout();
  struct Case {
    TrainOptions options;
    double node, edge;
    bool active;
  };
  const std::vector<Case> cases = {
      {Strengths(0.0, -1.0, -1.0, 0.0), 0.0, 0.0, false}, {Strengths(0.5, -1.0, -1.0, 0.0), 0.5, 0.5, true},
      {Strengths(0.5, 2.0, -1.0, 0.0), 2.0, 0.5, true},   {Strengths(0.5, -1.0, 0.0, 3.0), 0.5, 0.0, true},
      {Strengths(0.0, 0.0, 4.0, 0.0), 0.0, 4.0, true},    {Strengths(0.0, -1.0, -1.0, 3.0), 0.0, 0.0, false},
  };
  for (const Case& c : cases) {
    const Prior prior(layout, c.options);
    EXPECT_EQ(prior.node_strength(), c.node);
    EXPECT_EQ(prior.edge_strength(), c.edge);
    EXPECT_EQ(prior.active(), c.active);
  }
}

// One strength over every weight, centred at zero, however it was given, is
// the arithmetic training has always done: one sum of squares in weight
// order, to the bit.
TEST(PriorTest, OneStrengthKeepsTheOldArithmetic) {
  const WeightLayout layout = SmallLayout();
  const int n = layout.num_param;
  const std::vector<double> w = RandomVector(n, 7);
  const std::vector<double> start = RandomVector(n, 8);
  const double c = 0.7;
  std::vector<double> expected_gradient = start;
  double squares = 0.0;
  for (int i = 0; i < n; ++i) {
    squares += w[i] * w[i];
    expected_gradient[i] -= c * w[i];
  }
  const double expected_f = -3.25 - 0.5 * c * squares;
  for (const TrainOptions& options :
       {Strengths(c, -1.0, -1.0, 0.0), Strengths(c, c, -1.0, 0.0), Strengths(0.0, c, c, 0.0)}) {
    std::vector<double> gradient = start;
    double f = -3.25;
    Prior(layout, options).Add(w.data(), &f, gradient.data());
    EXPECT_EQ(f, expected_f);
    for (int i = 0; i < n; ++i) EXPECT_EQ(gradient[i], expected_gradient[i]) << i;
  }
}

// Two strengths and a centre: the value by blocks, and a gradient that is
// the value's (central differences are exact for a quadratic but for
// rounding).
TEST(PriorTest, SplitValueAndGradient) {
  const WeightLayout layout = SmallLayout();
  const int n = layout.num_param;
  const Prior prior(layout, Strengths(9.0, 0.3, 1.7, 2.0));
  std::vector<double> w = RandomVector(n, 11);
  auto value = [&](std::vector<double>* gradient) {
    gradient->assign(n, 0.0);
    double f = 0.0;
    prior.Add(w.data(), &f, gradient->data());
    return f;
  };
  double expected = 0.0;
  for (int i = 0; i < n; ++i) {
    const bool node = i < layout.num_attrib_param;
    const double d = w[i] - (node ? 0.0 : prior.Centre(i));
    expected -= 0.5 * (node ? 0.3 : 1.7) * d * d;
  }
  std::vector<double> gradient, scratch;
  EXPECT_NEAR(value(&gradient), expected, 1e-12);
  const double h = 1e-4;
  for (int i = 0; i < n; ++i) {
    const double x = w[i];
    w[i] = x + h;
    const double up = value(&scratch);
    w[i] = x - h;
    const double down = value(&scratch);
    w[i] = x;
    EXPECT_NEAR(gradient[i], (up - down) / (2 * h), 1e-8) << "weight " << i;
  }
  // At the centre only the attribute weights pull.
  for (int i = layout.num_attrib_param; i < n; ++i) w[i] = prior.Centre(i);
  value(&gradient);
  for (int i = layout.num_attrib_param; i < n; ++i) EXPECT_EQ(gradient[i], 0.0) << i;
}

// Trees of edges and a lone triangle: propagation is exact on each.
const char kTrees[] =
    "+a x:1 y:0.5\n?b x:0.3\n+a y:2\n?b\n?c x:1\n#edge 0 1 t\n#edge 1 2 u\n#edge 2 3 t\n#edge 3 4 t\n\n"
    "+b y:1\n?a x:1\n+c\n#edge 0 1\n#edge 0 2 u\n\n"
    "?a x:1\n+b\n?a y:1\n#triangle 0 1 2 1\n";

class PriorTrainingTest : public ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    Build(kTrees);
    config_.method = Method::kLbfgs;
    config_.l2 = 0.0;  // each block has its own
    config_.l2_node = 0.3;
    config_.l2_edge = 1.1;
    config_.edge_homophily = 1.5;
  }
  // The value and gradient the optimiser sees: every sample's, then the prior.
  double Penalised(std::vector<double>* gradient) {
    gradient->assign(model_->num_param(), 0.0);
    testing::internal::CaptureStdout();
    double f = CalcGradient(gradient->data());
    testing::internal::GetCapturedStdout();
    Trainer(model_.get(), config_.GetTrainOptions()).AddPrior(&f, gradient->data());
    return f;
  }
};

// Propagation is exact here, so the penalised value and gradient must
// agree to finite differences, both blocks and the centre included.
TEST_F(PriorTrainingTest, PenalisedObjectiveMatchesFiniteDifferences) {
  RandomWeights(3);
  ExpectGradientMatchesDifferences([this](std::vector<double>* g) { return Penalised(g); });
}

// The first progress line shows the likelihood at zero weights less the
// prior's value there, -C_edge/2 ||m||^2: taken off once, with the run's
// own strengths and centre.
TEST_F(PriorTrainingTest, TrainingTakesThePriorOffOnce) {
  std::vector<double> gradient(model_->num_param(), 0.0);
  testing::internal::CaptureStdout();
  const double plain = CalcGradient(gradient.data());
  testing::internal::GetCapturedStdout();
  const Prior prior(model_->layout, config_.GetTrainOptions());
  double centre_squares = 0.0;
  for (int i = 0; i < model_->num_param(); ++i) centre_squares += prior.Centre(i) * prior.Centre(i);
  ASSERT_GT(centre_squares, 1.0);
  config_.niter = 1;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(Train());
  testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  double printed = 0.0;
  const size_t line = out.find("[Iter   1] log-likelihood : ");
  ASSERT_NE(line, std::string::npos) << out;
  ASSERT_EQ(std::sscanf(out.c_str() + line, "[Iter %*d] log-likelihood : %lf", &printed), 1);
  EXPECT_NEAR(printed, plain - 0.5 * 1.1 * centre_squares, 1e-7);
}

}  // namespace
