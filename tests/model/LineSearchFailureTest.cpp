#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "model/LBFGS.h"

namespace {

// f(x) returned, gradient written to g; one variable.
using Objective = std::function<double(double, double*)>;

struct Case {
  const char* name;
  Objective fn;
  double start;
  double tolerance;
  double gtol;
  int max_linesearch;
  LBFGS::SearchFailure expected;
};

// Drives the optimiser through its reverse communication, as the training
// loop does, until it stops (or a safety cap of calls).
TEST(LineSearchFailureTest, AFailedSearchSaysWhatItsTrialsShowAndKeepsTheBestPoint) {
  const Case cases[] = {
      // The gradient points to 3, the value rises away from 0.
      {"gradient_not_the_values",
       [](double x, double* g) {
         *g = 2.0 * (x - 3.0);
         return x * x;
       },
       0.0, 1e-8, 0.9, 20, LBFGS::SearchFailure::kSlopeMismatch},
      // The true slope, but the value jumps up by 10 past x = 0.7 on the way
      // to the minimiser at 2: the search homes in on the jump.
      {"value_jumps",
       [](double x, double* g) {
         *g = 2.0 * (x - 2.0);
         return (x - 2.0) * (x - 2.0) + (x > 0.7 ? 10.0 : 0.0);
       },
       0.0, 1e-8, 0.9, 20, LBFGS::SearchFailure::kSlopeMismatch},
      // A slope far below what the value can show: nothing moves.
      {"flat_within_rounding",
       [](double, double* g) {
         *g = 1e-20;
         return 1.0;
       },
       0.0, 0.0, 0.9, 20, LBFGS::SearchFailure::kFlat},
      // A smooth quadratic and a search allowed one trial that fails the
      // strict curvature test: it runs out, and nothing is amiss.
      {"smooth_but_out_of_trials",
       [](double x, double* g) {
         *g = 2.0 * x;
         return x * x;
       },
       10.0, 1e-8, 0.1, 1, LBFGS::SearchFailure::kUnexplained},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LBFGS opt;
    opt.gtol = c.gtol;
    opt.max_linesearch = c.max_linesearch;
    opt.Init(1, 3, c.tolerance, 1e-16);
    double x = c.start;
    double g = 0.0;
    const double f_start = c.fn(x, &g);
    int status = LBFGS::kEvaluate;
    int calls = 0;
    double lowest = f_start;
    while (status > 0 && calls < 200) {
      const double f = c.fn(x, &g);
      lowest = std::fmin(lowest, f);
      status = opt.Optimize(&x, f, &g);
      ++calls;
      if (status > 0) {
        EXPECT_EQ(opt.search_failure(), LBFGS::SearchFailure::kNone);
      }
    }
    EXPECT_TRUE(status == LBFGS::kNoProgress || status == LBFGS::kTooManyEvaluations) << status;
    EXPECT_EQ(opt.search_failure(), c.expected);
    // The point handed back is the best one evaluated.
    ASSERT_TRUE(opt.has_best());
    EXPECT_EQ(opt.best_f(), lowest);
    EXPECT_LE(opt.best_f(), f_start);
    EXPECT_EQ(x, opt.best_x()[0]);
    EXPECT_EQ(c.fn(x, &g), lowest);
  }
}

// Other ends carry no verdict: convergence, and a failure that is not the
// line search's own (a value that is not finite).
TEST(LineSearchFailureTest, OtherEndsCarryNoVerdict) {
  LBFGS opt;
  opt.Init(1, 3, 1e-8, 1e-16);
  double x = 5.0;
  int status = LBFGS::kEvaluate;
  for (int calls = 0; status > 0 && calls < 100; ++calls) {
    double slope = 2.0 * x;
    status = opt.Optimize(&x, x * x, &slope);
  }
  EXPECT_EQ(status, LBFGS::kConverged);
  EXPECT_EQ(opt.search_failure(), LBFGS::SearchFailure::kNone);

  opt.Init(1, 3, 1e-8, 1e-16);
  x = 5.0;
  double g = 2.0 * x;
  ASSERT_EQ(opt.Optimize(&x, x * x, &g), LBFGS::kEvaluate);
  g = 1.0;
  EXPECT_EQ(opt.Optimize(&x, std::nan(""), &g), LBFGS::kBadInput);
  EXPECT_EQ(opt.search_failure(), LBFGS::SearchFailure::kNone);
  EXPECT_EQ(x, 5.0);
}

}  // namespace
