#include <gtest/gtest.h>

#include <vector>

#include "tests/model/ModelFixture.h"

namespace {

class SupervisedGradientTest : public ModelFixture {
 protected:
  double Evaluate(std::vector<double>* gradient) {
    gradient->assign(model_->num_param(), 0.0);
    return SampleGradient(0, true, gradient->data());
  }
};

// Edge-only trees: propagation is exact, so the gradient is that of the
// returned value. Hidden nodes count as observed.
TEST_F(SupervisedGradientTest, TreeMatchesFiniteDifferences) {
  const char* files[] = {
      "+a x:1 y:0.5\n?b x:0.3\n+a y:2\n+b\n#edge 0 1 t\n#edge 1 2 u\n#edge 1 3 t\n",
      "+a x:1\n+b y:1\n?c x:0.5 y:0.5\n+a\n#edge 0 1\n#edge 0 2\n#edge 0 3\n",
      "+a x:1\n+b\n",
  };
  unsigned seed = 11;
  for (const char* file : files) {
    SCOPED_TRACE(file);
    Build(file);
    RandomWeights(seed++);
    ExpectGradientMatchesDifferences([this](std::vector<double>* g) { return Evaluate(g); });
  }
}

}  // namespace
