/*
 * Runs evaluation from end to end and checks what it prints, writes and returns. The fixture
 * builds a model from training text, the tests set its weights, and MakeEvaluate reads test.txt
 * and leaves pred.txt and probability.txt in the working directory. Predictions are compared with
 * enumeration, with golden files or with labels worked out by hand. The last test scores the
 * training samples themselves and checks that this leaves the training graphs and the gradient's
 * value as they were.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "driver/Evaluate.h"
#include "driver/EvaluationReport.h"
#include "model/Evaluator.h"
#include "tests/model/ModelFixture.h"

namespace {

class EvaluateTest : public ModelFixture {
 protected:
  // The most probable joint labelling of a sample under the model, by enumeration.
  std::vector<int> ExactBestLabelling(const DataSample* sample) {
    // Tries all L^n labellings, so samples must stay small: three labels give 243 labellings for
    // five nodes. Stored labels are not consulted, so known nodes are free to change as well.
    const int L = model_->layout.num_label, n = sample->num_node;
    std::vector<int> labels(n, 0), best;
    // A product of exponentials is never negative, so the first labelling always replaces this
    // start value. The strict comparison below keeps the earliest labelling on a tie.
    double best_value = -1.0;
    while (true) {
      double value = 1.0;
      for (int i = 0; i < n; ++i) {
        const int* ids = sample->AttribIds(*sample->nodes[i]);
        const double* values = sample->AttribValues(*sample->nodes[i]);
        for (int k = 0; k < sample->nodes[i]->num_attrib; ++k) {
          value *= std::exp(model_->weights[model_->layout.GetAttribParameterId(labels[i], ids[k])] * values[k]);
        }
      }
      for (const DataEdge& e : sample->edges) {
        value *= std::exp(model_->weights[model_->layout.GetEdgeParameterId(e.type, labels[e.from], labels[e.to])]);
      }
      for (const DataTriangle* t : sample->triangles) {
        value *= std::exp(model_->weights[model_->layout.GetTriangleParameterId(t->type, labels[t->first], labels[t->second], labels[t->third])]);
      }
      if (value > best_value) {
        best_value = value;
        best = labels;
      }
      // Counts through the labellings like an odometer with node 0 fastest. With L = 3, labels {2,
      // 0} become {0, 1}: node 0 reaches 3, returns to 0 and carries into node 1. A carry past the
      // last node means that all have been tried.
      int i = 0;
      while (i < n && ++labels[i] == L) labels[i++] = 0;
      if (i == n) break;
    }
    return best;
  }

  // Reading by whitespace drops the line and sample boundaries, so callers compare against one
  // flat list of label ids.
  std::vector<int> ReadPredictions(const std::string& path) {
    std::istringstream in(testutil::ReadFile(path));
    std::vector<int> result;
    int v;
    while (in >> v) result.push_back(v);
    return result;
  }
};

TEST_F(EvaluateTest, TreePredictionsAreTheExactBestLabelling) {
  Build("+a x:1\n+b y:1\n+c z:1\n#edge 0 1 t\n#edge 1 2 u\n#triangle 0 1 2 1\n");
  // The factors of each sample form a tree: two edges and a triangle in a chain, then two edges
  // that meet at node 0. Max-product is exact on trees, so it must agree with the enumeration.
  testutil::WriteFile("test.txt",
                      "+a x:0.3 y:1\n?b y:0.5 z:2\n+c x:1\n+a z:1 y:0.2\n#edge 0 1 t\n"
                      "#edge 1 2 u\n#triangle 2 3 4 1\n?b x:2\n\n"
                      "?c y:1\n+b x:1\n+a z:0.5\n#edge 0 1 u\n#edge 0 2 t\n");
  for (unsigned seed = 1; seed <= 5; ++seed) {
    RandomWeights(seed, 2.0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(MakeEvaluate(&config_, global_.get(), model_.get()), 0);
    testing::internal::GetCapturedStdout();
    // The test file is loaded again with the training dictionaries, so that its label, attribute
    // and edge type ids index the model's weights correctly.
    GlobalDataSet test;
    ASSERT_TRUE(test.LoadDataWithDict("test.txt", config_.hasvalue, global_->label_dict, global_->attrib_dict,
                                      global_->edge_type_dict));
    std::vector<int> expected;
    for (const DataSample* s : test.samples) {
      const std::vector<int> best = ExactBestLabelling(s);
      expected.insert(expected.end(), best.begin(), best.end());
    }
    EXPECT_EQ(ReadPredictions("pred.txt"), expected) << "seed " << seed;
  }
}

TEST_F(EvaluateTest, ReportsAndFilesMatchGolden) {
  // Two samples; with zero weights but for two attributes every tie goes to
  // the lower id, and the second sample's counts stand alone.
  Build("+a x:1\n?b y:1\n+c\n#edge 0 1\n");
  model_->weights[model_->layout.GetAttribParameterId(1, 0)] = 1.0;  // x favours b
  model_->weights[model_->layout.GetAttribParameterId(2, 1)] = 2.0;  // y favours c
  testutil::WriteFile("test.txt", "+b x:1\n?c y:1\n?a\n#edge 0 1\n#edge 1 2\n\n+a\n?zz x:1\n#edge 0 1\n");
  testing::internal::CaptureStdout();
  ASSERT_EQ(MakeEvaluate(&config_, global_.get(), model_.get()), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string golden = LANTHIX_SOURCE_DIR "/tests/model/golden/";
  EXPECT_EQ(out, testutil::Golden(golden + "evaluate.out", out));
  const std::string pred = testutil::ReadFile("pred.txt");
  EXPECT_EQ(pred, testutil::Golden(golden + "evaluate.pred.txt", pred));
  const std::string prob = testutil::ReadFile("probability.txt");
  EXPECT_EQ(prob, testutil::Golden(golden + "evaluate.probability.txt", prob));
  // Checked after the evaluation: the unknown label zz in the test file must add neither
  // parameters nor a dictionary entry. The first term is three labels times the two attributes x
  // and y.
  EXPECT_EQ(model_->num_param(), 3 * 2 + 6 + 10 + 27 + 10);
  EXPECT_EQ(global_->label_dict.GetSize(), 3);
}

TEST_F(EvaluateTest, SixLabelsStayWithinTheirType) {
  Build("+0\n+1\n+2\n+3\n+4\n+5 x:1\n");
  // x strongly favours label 5, y label 0.
  model_->weights[model_->layout.GetAttribParameterId(5, 0)] = 3.0;
  // The first node has x, whose weight of 3 would choose label 5 if all six labels were open to
  // it. The last has no attribute, so its tie shows that the lowest id is taken within the allowed
  // labels, not overall.
  testutil::WriteFile("test.txt", "+1 x:1\n+4 x:1\n+5\n");
  testing::internal::CaptureStdout();
  ASSERT_EQ(MakeEvaluate(&config_, global_.get(), model_.get()), 0);
  testing::internal::GetCapturedStdout();
  // Stored 1: only 0-3 allowed, all tie, so 0; stored 4: 5 wins; stored 5: tie of 4 and 5 goes to 4.
  EXPECT_EQ(ReadPredictions("pred.txt"), (std::vector<int>{0, 5, 4}));
}

TEST_F(EvaluateTest, UnwritableOutputsAreReported) {
  Build("+a x:1\n");
  testutil::WriteFile("test.txt", "+a x:1\n");
  // Both files are written beside their targets and renamed over them at
  // the end: a directory in the way fails at once, before the report, and
  // a link is replaced, not written through.
  struct Case {
    std::string name;  // made a directory, or a link to /dev/full with a "full:" prefix
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"pred.txt", 1, "pred.txt: cannot write: Is a directory\n"},
      {"probability.txt", 1, "probability.txt: cannot write: Is a directory\n"},
      {"full:probability.txt", 0, ""},
      {"full:pred.txt", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool full = c.name.rfind("full:", 0) == 0;
    const std::string path = full ? c.name.substr(5) : c.name;
    // The obstacle must be in place before the run, so a failed setup ends the test here instead
    // of giving a misleading result below.
    ASSERT_EQ(full ? symlink("/dev/full", path.c_str()) : mkdir(path.c_str(), 0755), 0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(MakeEvaluate(&config_, global_.get(), model_.get()), c.status);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              full ? "Accuracy    1 /    1 : 1.000000\n0   1.0000   1.0000   1.0000\n" : "");
    // The listing must show no temporary file left behind. When a directory blocks one output, the
    // other output must be absent too.
    EXPECT_EQ(testutil::ListDir("."), full ? (std::vector<std::string>{"pred.txt", "probability.txt", "test.txt", "train.txt"})
                                           : (std::vector<std::string>{path, "test.txt", "train.txt"}));
    if (full) {
      EXPECT_EQ(testutil::ReadFile(path), path == "pred.txt" ? "0\n" : "-1 \n");
    }
    // In the link cases the path is by now a regular file, which unlink also removes. rmdir
    // succeeds only on an empty directory, so it also shows that nothing was written inside. Both
    // outputs are then cleared for the next case.
    ASSERT_EQ(full ? unlink(path.c_str()) : rmdir(path.c_str()), 0);
    std::remove("pred.txt");
    std::remove("probability.txt");
  }
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(MakeEvaluate(&config_, global_.get(), model_.get()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::GetCapturedStdout();
  // Comes last because the changed path stays in config_ for any later run in this test.
  config_.testfile = "missing.txt";
  testing::internal::CaptureStderr();
  EXPECT_EQ(MakeEvaluate(&config_, global_.get(), model_.get()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "missing.txt: cannot open: No such file or directory\n");
}

TEST_F(EvaluateTest, SelfEvaluateCountsPerSampleAndOverall) {
  Build("+a x:1\n+b y:1\n#edge 0 1\n#triangle 0 1 1\n\n+b y:1\n+b x:1\n+a y:1\n");
  // Nodes with y are predicted b, and nodes with x tie and take a, the lower id. The first sample
  // is then right twice; the second, stored as b, b, a, is predicted b, a, b and is right once.
  // That makes 3 of 5 overall.
  model_->weights[model_->layout.GetAttribParameterId(1, 1)] = 1.0;  // y favours b
  std::vector<double> gradient(model_->num_param());
  testing::internal::CaptureStdout();
  const double before = CalcGradient(gradient.data());
  testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  PrintSelfEvaluation(Evaluator(model_->potentials).SelfEvaluate(*data_, config_.nbpiter));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Accuracy    2 /    2 : 1.000000\nAccuracy    1 /    3 : 0.333333\n"
            "Overall Accuracy    3 /    5 : 0.600000\n");
  testing::internal::CaptureStdout();
  const double after = CalcGradient(gradient.data());
  testing::internal::GetCapturedStdout();
  // Decoded without the triangle, in graphs of its own: training still sees it.
  EXPECT_EQ(model_->graphs[0].factor_count(), 2);
  EXPECT_EQ(after, before);
}

}  // namespace
