#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/model/ModelFixture.h"

namespace {

class PartialGradientTest : public ModelFixture {
 protected:
  double Evaluate(std::vector<double>* gradient) {
    gradient->assign(model_->num_param(), 0.0);
    return CalcGradient(gradient->data());
  }

};

// Tree-shaped factor graphs, every node known: propagation is exact and the
// result is S - log Z.
TEST_F(PartialGradientTest, KnownTreeMatchesFiniteDifferences) {
  const char* files[] = {
      // a chain with two edge types, two labels
      "+a x:1 y:0.5\n+b x:0.3\n+a y:2\n+b\n#edge 0 1 t\n#edge 1 2 u\n#edge 2 3 t\n",
      // three labels: a triangle of kind 1 hanging off an edge, and a star
      // (two samples in one file: the parentheses say the strings join on purpose)
      ("+a x:1\n+b y:1\n+c x:0.5 y:0.5\n+a\n+b x:2\n#triangle 0 1 2 1\n#edge 2 3\n#edge 3 4\n\n"
       "+c x:1\n+a\n+b y:1\n+c\n#edge 0 1\n#edge 0 2\n#edge 0 3\n"),
      // triangles of kinds 0 and 2 sharing one node
      "+a x:1\n+b\n+a y:1\n+b x:1\n+b\n#triangle 0 1 2 0\n#triangle 2 3 4 2\n",
  };
  unsigned seed = 1;
  for (const char* file : files) {
    SCOPED_TRACE(file);
    Build(file);
    RandomWeights(seed++);
    ExpectGradientMatchesDifferences([this](std::vector<double>* g) { return Evaluate(g); });
  }
}

TEST_F(PartialGradientTest, AllHiddenSampleHasZeroGradient) {
  Build("?a x:1\n?b y:1\n?a x:0.5\n#edge 0 1\n#edge 1 2\n#edge 2 0\n#triangle 0 1 2 1\n");
  RandomWeights(7);
  std::vector<double> gradient;
  Evaluate(&gradient);
  for (double g : gradient) EXPECT_NEAR(g, 0.0, 1e-12);
}

// With zero weights every potential is 1 and every belief uniform, so each
// sample's value is -n ln L: the factor entropies and the (d - 1)-weighted
// node entropies cancel but for one node entropy per node.
TEST_F(PartialGradientTest, ZeroWeightsGiveMinusNodesTimesLogLabels) {
  Build("+a x:1\n?b y:2\n+c\n?a\n#edge 0 1\n#edge 1 2\n#edge 2 3\n#edge 3 0\n#edge 0 2 w\n"
        "#triangle 0 1 2 1\n#triangle 1 2 3 0\n\n+b\n+c\n#edge 0 1\n#edge 0 1\n");
  std::vector<double> gradient;
  EXPECT_NEAR(Evaluate(&gradient), -6 * std::log(3.0), 1e-12);
}

TEST_F(PartialGradientTest, ClampedPassKeepsKnownLabelsAndLabelTypes) {
  // Six labels: a hidden node stored as 2 may only take 0-3 when clamped.
  Build("+0\n+1\n+2\n+3\n+4\n+5\n?2 x:1\n+5 y:1\n#edge 6 7\n");
  std::vector<double> gradient(model_->num_param(), 0.0);
  SampleGradient(0, false, gradient.data());
  // The gradient of the attribute x at label y is clamped belief minus free belief.
  const int x = global_->attrib_dict.GetIdConst("x");
  double clamped_mass_low = 0.0;
  for (int y = 0; y < 4; ++y) {
    clamped_mass_low += gradient[model_->layout.GetAttribParameterId(y, x)] + 1.0 / 6.0;
  }
  EXPECT_NEAR(clamped_mass_low, 1.0, 1e-12);
  // The known node with attribute y is one-hot at label 5.
  const int yattr = global_->attrib_dict.GetIdConst("y");
  EXPECT_NEAR(gradient[model_->layout.GetAttribParameterId(5, yattr)], 1.0 - 1.0 / 6.0, 1e-12);
}

}  // namespace
