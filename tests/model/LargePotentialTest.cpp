// Potentials past the range of a double: attribute values that make exp
// overflow or vanish for every label, and weights of several hundred. The
// beliefs, the training value and its gradient must stay what exact
// arithmetic gives; what the messages cannot hold fails the prediction with
// a message; a run whose values or gradient norm leave the doubles stops
// and writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "data/MappingDict.h"
#include "model/ModelArchive.h"
#include "model/Predictor.h"
#include "model/WeightLayout.h"
#include "tests/TestUtil.h"
#include "tests/model/ModelFixture.h"

namespace {

// log(sum exp(v)) over v, -inf for none.
double LogSumExp(const std::vector<double>& v) {
  double top = -std::numeric_limits<double>::infinity();
  for (double x : v) top = std::max(top, x);
  if (!std::isfinite(top)) return top;
  double sum = 0.0;
  for (double x : v) sum += std::exp(x - top);
  return top + std::log(sum);
}

class LargePotentialTest : public ModelFixture {
 protected:
  int Label(const std::string& name) const { return global_->label_dict.GetIdConst(name); }
  void SetAttrib(const std::string& label, const std::string& attrib, double w) {
    model_->weights[model_->layout.GetAttribParameterId(Label(label), global_->attrib_dict.GetIdConst(attrib))] = w;
  }
  void SetEdge(const std::string& type, const std::string& a, const std::string& b, double w) {
    model_->weights[model_->layout.GetEdgeParameterId(global_->edge_type_dict.GetIdConst(type), Label(a), Label(b))] =
        w;
  }
  void SetTriangle(int kind, const std::string& a, const std::string& b, const std::string& c, double w) {
    model_->weights[model_->layout.GetTriangleParameterId(kind, Label(a), Label(b), Label(c))] = w;
  }

  // The score of every labelling of the sample, in the log domain:
  // weight x value of each attribute, the weight of each edge and triangle
  // at its labels. Labellings are numbered with node 0 fastest.
  struct Enumeration {
    int num_label = 0;
    std::vector<std::vector<int>> labels;
    std::vector<double> score;
    std::vector<bool> fits;  // known nodes at their labels
  };
  Enumeration Enumerate(const DataSample& sample) const {
    const WeightLayout& layout = model_->layout;
    const double* w = model_->weights;
    Enumeration all;
    all.num_label = layout.num_label;
    std::vector<int> y(sample.num_node, 0);
    while (true) {
      double s = 0.0;
      bool fits = true;
      for (int k = 0; k < sample.num_node; ++k) {
        const DataNode* node = sample.nodes[k];
        fits = fits && (node->label_kind != 0 || y[k] == node->label);
        const int* ids = sample.AttribIds(*node);
        const double* values = sample.AttribValues(*node);
        for (int a = 0; a < node->num_attrib; ++a) s += w[layout.GetAttribParameterId(y[k], ids[a])] * values[a];
      }
      for (const DataEdge& e : sample.edges) s += w[layout.GetEdgeParameterId(e.type, y[e.from], y[e.to])];
      for (const DataTriangle* t : sample.triangles) {
        s += w[layout.GetTriangleParameterId(t->type, y[t->first], y[t->second], y[t->third])];
      }
      all.labels.push_back(y);
      all.score.push_back(s);
      all.fits.push_back(fits);
      int k = 0;
      while (k < sample.num_node && ++y[k] == all.num_label) y[k++] = 0;
      if (k == sample.num_node) break;
    }
    return all;
  }

  // Node i's normalised max-marginals (or marginals), known labels fixed.
  static std::vector<double> ExactBeliefs(const Enumeration& all, int i, bool marginal) {
    std::vector<std::vector<double>> by_label(all.num_label);
    for (size_t n = 0; n < all.score.size(); ++n) {
      if (all.fits[n]) by_label[all.labels[n][i]].push_back(all.score[n]);
    }
    std::vector<double> log_belief(all.num_label);
    for (int y = 0; y < all.num_label; ++y) {
      const std::vector<double>& v = by_label[y];
      log_belief[y] = marginal ? LogSumExp(v)
                               : (v.empty() ? -std::numeric_limits<double>::infinity()
                                            : *std::max_element(v.begin(), v.end()));
    }
    const double norm = LogSumExp(log_belief);
    std::vector<double> belief(all.num_label);
    for (int y = 0; y < all.num_label; ++y) belief[y] = std::exp(log_belief[y] - norm);
    return belief;
  }

  // log Z with the known labels fixed minus log Z free, and its gradient:
  // the expected feature counts given the known labels minus the free ones.
  // scale[k]: the largest feature that weight k counts (1 for a factor's),
  // the scale of its two expectations.
  double ExactValue(const DataSample& sample, const Enumeration& all, std::vector<double>* gradient,
                    std::vector<double>* scale) const {
    std::vector<double> clamped, free;
    for (size_t n = 0; n < all.score.size(); ++n) {
      free.push_back(all.score[n]);
      if (all.fits[n]) clamped.push_back(all.score[n]);
    }
    const double log_clamped = LogSumExp(clamped), log_free = LogSumExp(free);
    const WeightLayout& layout = model_->layout;
    gradient->assign(model_->num_param(), 0.0);
    scale->assign(model_->num_param(), 1.0);
    for (size_t n = 0; n < all.score.size(); ++n) {
      const double p = (all.fits[n] ? std::exp(all.score[n] - log_clamped) : 0.0) - std::exp(all.score[n] - log_free);
      const std::vector<int>& y = all.labels[n];
      for (int k = 0; k < sample.num_node; ++k) {
        const DataNode* node = sample.nodes[k];
        const int* ids = sample.AttribIds(*node);
        const double* values = sample.AttribValues(*node);
        for (int a = 0; a < node->num_attrib; ++a) {
          const int id = layout.GetAttribParameterId(y[k], ids[a]);
          (*gradient)[id] += p * values[a];
          (*scale)[id] = std::max((*scale)[id], std::fabs(values[a]));
        }
      }
      for (const DataEdge& e : sample.edges) (*gradient)[layout.GetEdgeParameterId(e.type, y[e.from], y[e.to])] += p;
      for (const DataTriangle* t : sample.triangles) {
        (*gradient)[layout.GetTriangleParameterId(t->type, y[t->first], y[t->second], y[t->third])] += p;
      }
    }
    return log_clamped - log_free;
  }
};

// Trees (so that propagation is exact) whose potentials overflow or vanish:
// the prediction's beliefs in both scorings, and the value and gradient
// training takes, against enumeration in the log domain.
TEST_F(LargePotentialTest, TreesWithPotentialsPastTheDoublesMatchEnumeration) {
  struct Case {
    std::string name;
    std::string content;
    std::function<void()> weights;
  };
  const std::vector<Case> cases = {
      {"a hidden node's value of 2e6", "+a v:1\n?b v:2000000\n+b v:1 u:1\n#edge 0 1 t\n#edge 1 2 t\n",
       [this] { SetAttrib("a", "v", 0.08);
         SetAttrib("b", "v", -0.08); }},
      {"a known node's value of 2e6 against its label", "+b v:2000000\n?a v:1 u:1\n?b u:-1\n#edge 0 1 t\n#edge 1 2 t\n",
       [this] { SetAttrib("a", "v", 0.08);
         SetAttrib("b", "v", -0.08); }},
      {"a value that makes every label's exp vanish", "?a v:-2000000\n+b u:1\n?b u:1\n#edge 0 1 t\n#edge 0 2 t\n",
       [this] { SetAttrib("a", "v", 0.08);
         SetAttrib("b", "v", 0.1); }},
      {"an edge weight of 800", "+a u:1\n?a v:1\n?b v:-1\n#edge 0 1 t\n#edge 1 2 t\n",
       [this] { SetEdge("t", "a", "a", 800); }},
      {"edge weights near -800", "+a u:1\n?a v:1\n?b v:-1\n#edge 0 1 t\n#edge 1 2 t\n",
       [this] { SetEdge("t", "a", "a", -800);
         SetEdge("t", "b", "b", -800);
         SetEdge("t", "a", "b", -790); }},
      {"a triangle weight of 800", "+a u:1\n?b v:1\n?a v:-1\n#triangle 0 1 2 0\n",
       [this] { SetTriangle(0, "a", "b", "b", 800); }},
      {"three labels and values of 5e5", "+a v:3\n?b v:-500000 u:2\n?c u:-1\n+b u:1\n#edge 0 1 t\n#edge 1 2 t\n#edge 2 3 s\n",
       [this] { SetEdge("s", "a", "c", 750); }},
      {"four labels and a triangle", "+a v:3\n?b v:-400000\n?c u:2\n+d u:1\n?d v:1\n#edge 0 1 t\n#triangle 1 2 3 1\n#edge 3 4 t\n",
       [this] {
         SetEdge("t", "d", "d", -760);
         SetTriangle(1, "b", "c", "d", 720);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(c.content);
    RandomWeights(3, 1.0);
    c.weights();
    const DataSample& sample = *data_->samples[0];
    const Enumeration all = Enumerate(sample);
    for (ScoreBy score : {ScoreBy::kMaxProduct, ScoreBy::kMarginal}) {
      SCOPED_TRACE(score == ScoreBy::kMarginal ? "marginal" : "max-product");
      Predictor predictor(model_->potentials, score);
      FactorGraph graph;
      SamplePrediction prediction;
      predictor.Predict(sample, 0, {20, TrainOptions{}.bp_tolerance}, false, &graph, &prediction);
      for (int i = 0; i < sample.num_node; ++i) {
        if (sample.nodes[i]->label_kind == 0) continue;
        const std::vector<double> exact = ExactBeliefs(all, i, score == ScoreBy::kMarginal);
        for (int y = 0; y < all.num_label; ++y) {
          EXPECT_NEAR(prediction.belief[static_cast<size_t>(i) * all.num_label + y], exact[y], 1e-9)
              << "node " << i << " label " << y;
        }
      }
    }
    // The value L-BFGS and Adam train on, and its gradient. Scores of 1e5
    // leave the probabilities some 1e-11 of rounding, times values of 1e6.
    config_.method = Method::kLbfgs;
    std::vector<double> gradient(model_->num_param(), 0.0), exact_gradient, scale;
    const double value = SampleGradient(0, false, gradient.data());
    const double exact = ExactValue(sample, all, &exact_gradient, &scale);
    EXPECT_NEAR(value, exact, 1e-9 * std::max(1.0, std::fabs(exact)));
    for (int k = 0; k < model_->num_param(); ++k) {
      EXPECT_NEAR(gradient[k], exact_gradient[k], 1e-9 * scale[k]) << "weight " << k;
    }
  }
}

// The prediction run on a model with a weight of 800: beliefs as exact
// arithmetic gives them, or, where the messages cannot hold the evidence
// (two known neighbours that each make the other label e^800 times more
// likely), a failure that names the sample and node and writes nothing.
TEST(LargePotentialPredictTest, PredictionGivesFiniteBeliefsOrFailsNamingTheNode) {
  struct Case {
    std::string name;
    std::string test;
    int status;
    std::string err;
    std::string row;  // of node 0, from its given label on; empty: no table
  };
  const std::vector<Case> cases = {
      {"a value of 2e6", "?a v:2000000\n+b\n#edge 0 1 t\n", 0, "", "a\ta\t1\t0"},
      {"an edge weight of 800 to a known node", "?b v:1\n+b\n#edge 0 1 t\n", 0, "", "b\ta\t1\t0"},
      {"known neighbours of both labels", "+a\n?a v:1\n+b\n#edge 0 1 t\n#edge 1 2 t\n", 1,
       "test.txt: sample 0, node 1: its beliefs are not finite numbers (its potentials or messages leave the range "
       "of a double); nothing is written\n",
       ""},
  };
  ModelArchive archive;
  archive.num_label = 2;
  archive.num_attrib_type = 1;
  archive.num_edge_type = 1;
  archive.label_dict.GetId("a");
  archive.label_dict.GetId("b");
  archive.attrib_dict.GetId("v");
  archive.edge_type_dict.GetId("t");
  WeightLayout layout;
  layout.Build(2, 1, 1);
  archive.weights.assign(layout.num_param, 0.0);
  archive.weights[layout.GetAttribParameterId(0, 0)] = 0.08;
  archive.weights[layout.GetAttribParameterId(1, 0)] = -0.08;
  archive.weights[layout.GetEdgeParameterId(0, 0, 1)] = 800;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    ASSERT_TRUE(archive.Save(dir.File("m.txt")));
    testutil::WriteFile(dir.File("test.txt"), c.test);
    const testutil::RunResult run =
        testutil::RunProgram(dir.path(), {"-pred", "-modelfile", "m.txt", "-testfile", "test.txt"});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err, c.err);
    if (c.row.empty()) {
      EXPECT_EQ(testutil::ListDir(dir.path()), (std::vector<std::string>{"m.txt", "test.txt"}));
      EXPECT_EQ(run.out, "");
      continue;
    }
    const std::string table = testutil::ReadFile(dir.File("pred.txt"));
    EXPECT_NE(table.find("\n0\t0\thidden\t" + c.row + "\n"), std::string::npos) << table;
  }
}

// A run whose values leave the doubles ends with exit status 1, a line
// that says what is not finite, and neither model file nor results table:
// L-BFGS like the other methods, and the gradient method when the norm of
// a gradient of finite entries overflows (a step along it divided by that
// norm would be 0 and pass for convergence).
TEST(LargePotentialTrainTest, RunsThatLeaveTheDoublesStopAndWriteNothing) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string err;
  };
  const std::string content = "+a v:1e308 w:1e300\n?b v:-1e308\n?a v:1\n+b w:1e-300\n#edge 0 1\n#edge 1 2\n#edge 2 3\n";
  const std::string stopped = "training stopped at iteration ";
  const std::string kept = " is not a finite number; the weights of the last finite point are kept\n";
  const std::vector<Case> cases = {
      {"L-BFGS", {"-method", "lbfgs"}, stopped + "2: the log-likelihood" + kept},
      {"L-BFGS, tested between accepted points", {"-method", "lbfgs", "-stop", "accepted"},
       stopped + "2: the log-likelihood" + kept},
      {"gradient method", {}, stopped + "1: the norm of the gradient" + kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-niter", "5", "-modelfile", "m.txt", "-scorefile", "s.txt"});
    const testutil::RunResult run = testutil::RunTraining(dir, content, args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    // A failed run leaves neither its model and score files nor dict.txt
    // and probability_lp.txt.
    EXPECT_EQ(testutil::ListDir(dir.path()), std::vector<std::string>{"train.txt"});
  }
}

}  // namespace
