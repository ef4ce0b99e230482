#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/model/ModelFixture.h"

namespace {

// Edges from a node to itself and triangles that name a node twice: they
// act on fewer variables, and the values must be those of the model they
// define, whatever the repetition.
class RepeatedNodeTest : public ModelFixture {
 protected:
  // log of the sum of the model's unnormalised probability over the
  // labellings, with the known labels fixed when clamped.
  double ExactLogSum(const DataSample& sample, bool clamped) {
    const int L = model_->layout.num_label, n = sample.num_node;
    const WeightLayout& layout = model_->layout;
    const double* w = model_->weights;
    std::vector<int> labels(n, 0);
    double sum = 0.0;
    while (true) {
      bool fits = true;
      for (int i = 0; i < n && clamped; ++i) {
        fits = fits && (sample.nodes[i]->label_kind != 0 || labels[i] == sample.nodes[i]->label);
      }
      if (fits) {
        double score = 0.0;
        for (int i = 0; i < n; ++i) {
          const int* ids = sample.AttribIds(*sample.nodes[i]);
          const double* values = sample.AttribValues(*sample.nodes[i]);
          for (int k = 0; k < sample.nodes[i]->num_attrib; ++k) {
            score += w[layout.GetAttribParameterId(labels[i], ids[k])] * values[k];
          }
        }
        for (const DataEdge& e : sample.edges) score += w[layout.GetEdgeParameterId(e.type, labels[e.from], labels[e.to])];
        for (const DataTriangle* t : sample.triangles) {
          score += w[layout.GetTriangleParameterId(t->type, labels[t->first], labels[t->second], labels[t->third])];
        }
        sum += std::exp(score);
      }
      int i = 0;
      while (i < n && ++labels[i] == L) labels[i++] = 0;
      if (i == n) break;
    }
    return std::log(sum);
  }

  double Evaluate(std::vector<double>* gradient) {
    gradient->assign(model_->num_param(), 0.0);
    testing::internal::CaptureStdout();
    const double value = CalcGradient(gradient->data());
    testing::internal::GetCapturedStdout();
    return value;
  }
};

// Each graph is a tree once its repeated nodes are merged (and a triangle
// over two nodes is a pair factor with a table of its own, not symmetric),
// so propagation is exact: the value is the exact log-likelihood of the
// known labels, and the gradient its derivative.
TEST_F(RepeatedNodeTest, ValuesAreTheExactLikelihood) {
  const char* files[] = {
      "+a x:1\n+b y:1\n#edge 0 0\n",
      "+a x:1\n?b y:1\n+c\n#edge 0 1\n#edge 1 1 t\n#edge 2 2\n#edge 1 2\n",
      "+a x:1\n?b\n#triangle 0 0 1 0\n",
      "+a x:1\n?b\n#triangle 0 1 0 1\n",
      "+a x:1\n?b\n#triangle 0 1 1 2\n",
      "+a x:1\n?b\n+c y:0.5\n#triangle 0 0 1 0\n#triangle 1 2 1 1\n",
      "+a x:1\n?b\n+c y:0.5\n#triangle 0 1 0 1\n#triangle 1 2 2 2\n",
      "+a x:1\n?b\n+c y:0.5\n#triangle 0 0 1 0\n#edge 1 2\n",
      "+a x:1\n?b\n+c y:0.5\n?d x:1\n#triangle 0 0 1 0\n#triangle 1 2 1 1\n#triangle 3 2 2 2\n",
      "?a x:1\n+b\n?c y:0.5\n#triangle 0 0 1 1\n#edge 1 2 t\n",
      "?a x:1\n+b y:1\n+c\n#triangle 0 0 0 1\n#edge 0 1\n#triangle 1 1 1 0\n#edge 1 2 t\n#edge 2 2 t\n",
  };
  config_.method = Method::kLbfgs;  // the Bethe value, whose gradient training follows
  unsigned seed = 1;
  for (const char* file : files) {
    SCOPED_TRACE(file);
    Build(file);
    RandomWeights(seed++);
    std::vector<double> gradient;
    const DataSample& sample = *data_->samples[0];
    EXPECT_NEAR(Evaluate(&gradient), ExactLogSum(sample, true) - ExactLogSum(sample, false), 1e-10);
    ExpectGradientMatchesDifferences([this](std::vector<double>* g) { return Evaluate(g); });
  }
}

// At zero weights every labelling is as likely: -n ln L for n known nodes,
// whatever factors repeat a node (a self-loop counted as a pair was -0.693
// for the first file).
TEST_F(RepeatedNodeTest, ZeroWeightsGiveMinusKnownNodesTimesLogLabels) {
  config_.method = Method::kLbfgs;
  Build("+a x:1\n+b y:1\n#edge 0 0\n");
  std::vector<double> gradient;
  EXPECT_NEAR(Evaluate(&gradient), -2 * std::log(2.0), 1e-12);
  Build("+a x:1\n+b y:1\n?c\n#triangle 0 0 1 1\n#triangle 2 2 2 0\n#edge 1 1\n");
  EXPECT_NEAR(Evaluate(&gradient), -2 * std::log(3.0), 1e-12);
}

}  // namespace
