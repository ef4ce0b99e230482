// On a graph without loops, edges and triangles alike, decoding with the
// known labels clamped is exact: the prediction of every hidden node is its
// label in the most probable labelling that keeps the known labels.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/Predictor.h"
#include "tests/model/ModelFixture.h"

namespace {

class TreePredictionTest : public ModelFixture {
 protected:
  // The most probable labelling of sample with its known labels fixed, by
  // enumeration.
  std::vector<int> ExactBestLabelling(const DataSample& sample) {
    const int L = model_->layout.num_label, n = sample.num_node;
    std::vector<int> labels(n, 0), best;
    double best_value = -1.0;
    while (true) {
      bool fits = true;
      for (int i = 0; i < n; ++i) fits = fits && (sample.nodes[i]->label_kind != 0 || labels[i] == sample.nodes[i]->label);
      if (fits && Value(sample, labels) > best_value) {
        best_value = Value(sample, labels);
        best = labels;
      }
      int i = 0;
      while (i < n && ++labels[i] == L) labels[i++] = 0;
      if (i == n) break;
    }
    return best;
  }

 private:
  double Value(const DataSample& sample, const std::vector<int>& labels) const {
    const WeightLayout& layout = model_->layout;
    const double* w = model_->weights;
    double value = 1.0;
    for (int i = 0; i < sample.num_node; ++i) {
      const int* ids = sample.AttribIds(*sample.nodes[i]);
      const double* values = sample.AttribValues(*sample.nodes[i]);
      for (int k = 0; k < sample.nodes[i]->num_attrib; ++k) {
        value *= std::exp(w[layout.GetAttribParameterId(labels[i], ids[k])] * values[k]);
      }
    }
    for (const DataEdge& e : sample.edges) {
      value *= std::exp(w[layout.GetEdgeParameterId(e.type, labels[e.from], labels[e.to])]);
    }
    for (const DataTriangle* t : sample.triangles) {
      value *= std::exp(w[layout.GetTriangleParameterId(t->type, labels[t->first], labels[t->second], labels[t->third])]);
    }
    return value;
  }
};

TEST_F(TreePredictionTest, HiddenNodesGetTheirLabelInTheBestLabelling) {
  Build("+a x:1\n+b y:1\n+c z:1\n#edge 0 1 t\n#edge 1 2 u\n#triangle 0 1 2 1\n");
  // Two samples decoded one after the other, each in a graph of its own;
  // the first has a triangle and a hidden node on it.
  testutil::WriteFile("test.txt",
                      "+a x:0.3 y:1\n?b y:0.5 z:2\n+c x:1\n+a z:1 y:0.2\n#edge 0 1 t\n"
                      "#edge 1 2 u\n#triangle 2 3 4 1\n?b x:2\n\n"
                      "?c y:1\n?b x:1\n+a z:0.5\n#edge 0 1 u\n#edge 0 2 t\n");
  GlobalDataSet test;
  SampleReader::Unseen unseen;
  ASSERT_TRUE(test.LoadPredictionData("test.txt", config_.hasvalue, global_->label_dict, global_->attrib_dict,
                                      global_->edge_type_dict, &unseen));
  ASSERT_EQ(test.samples.size(), 2u);
  for (unsigned seed = 1; seed <= 5; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomWeights(seed, 2.0);
    Predictor predictor(model_->potentials);
    SamplePrediction prediction;
    for (size_t s = 0; s < test.samples.size(); ++s) {
      FactorGraph graph;
      predictor.Predict(*test.samples[s], static_cast<int>(s), {config_.nbpiter, config_.bp_tolerance}, false, &graph, &prediction);
      EXPECT_EQ(prediction.predicted, ExactBestLabelling(*test.samples[s])) << "sample " << s;
    }
  }
}

}  // namespace
