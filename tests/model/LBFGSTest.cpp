#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "model/LBFGS.h"

namespace {

// f(x) returned, gradient written to g.
using Objective = std::function<double(const std::vector<double>&, double*)>;

struct Outcome {
  int status;
  int calls;
  std::vector<double> x;
  int wolfe_violations;  // accepted steps that fail the strong Wolfe test
};

double Dot(const std::vector<double>& a, const std::vector<double>& b) {
  double sum = 0.0;
  for (size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

// The caller's side of the reverse communication, as the training loop
// does it; stops after max_calls like a caller's own iteration limit. Each
// accepted step (num_iter going up) is checked against the strong Wolfe
// conditions along the step actually taken.
Outcome Drive(LBFGS& opt, std::vector<double> x, const Objective& fn,
              int max_calls) {
  std::vector<double> g(x.size());
  std::vector<double> x_acc, g_acc, s(x.size());
  double f_acc = 0.0;
  int status = LBFGS::kEvaluate;
  int calls = 0;
  int violations = 0;
  while (status > 0 && calls < max_calls) {
    double f = fn(x, g.data());
    int iter = opt.num_iter();
    std::vector<double> x_eval = x;
    status = opt.Optimize(x.data(), f, g.data());
    ++calls;
    if (calls == 1 || opt.num_iter() > iter) {
      if (calls > 1) {
        for (size_t i = 0; i < x.size(); ++i) s[i] = x_eval[i] - x_acc[i];
        double slope0 = Dot(g_acc, s);
        bool decrease = f <= f_acc + opt.ftol * slope0;
        bool curvature = std::fabs(Dot(g, s)) <= opt.gtol * std::fabs(slope0);
        if (!decrease || !curvature) ++violations;
      }
      x_acc = x_eval;
      g_acc = g;
      f_acc = f;
    }
  }
  return {status, calls, x, violations};
}

// 0.5 (x - c)' A (x - c) for a dense symmetric A of size c.size().
Objective Quadratic(std::vector<double> a, std::vector<double> c) {
  return [a, c](const std::vector<double>& x, double* g) {
    int n = static_cast<int>(c.size());
    double f = 0.0;
    for (int i = 0; i < n; ++i) {
      g[i] = 0.0;
      for (int j = 0; j < n; ++j) g[i] += a[i * n + j] * (x[j] - c[j]);
      f += 0.5 * (x[i] - c[i]) * g[i];
    }
    return f;
  };
}

double Rosenbrock(const std::vector<double>& x, double* g) {
  double a = 1.0 - x[0];
  double b = x[1] - x[0] * x[0];
  g[0] = -2.0 * a - 400.0 * x[0] * b;
  g[1] = 200.0 * b;
  return a * a + 100.0 * b * b;
}

struct QuadraticCase {
  const char* name;
  std::vector<double> a;
  std::vector<double> minimum;
  std::vector<double> start;
};

// With the default curvature condition the first trial step is usually
// accepted, so steps are inexact and finite termination is not to be had;
// the run must still reach the minimum in a handful of iterations. With a
// near-exact line search (small gtol, the cubic fit is exact on a quadratic)
// BFGS with a memory of at least n ends within n iterations, which checks
// the two-loop recursion and the pair bookkeeping; the slack covers rounding.
TEST(LBFGSTest, ConvexQuadraticReachesTheMinimum) {
  const QuadraticCase cases[] = {
      {"n2", {4.0, 1.0, 1.0, 3.0}, {1.0, -2.0}, {-3.0, 5.0}},
      {"n2_ill", {100.0, 0.0, 0.0, 1.0}, {0.5, 0.25}, {2.0, 2.0}},
      {"n3",
       {6.0, 2.0, 1.0, 2.0, 5.0, 2.0, 1.0, 2.0, 4.0},
       {1.0, 2.0, -1.0},
       {0.0, 0.0, 0.0}},
      {"n3_far",
       {6.0, 2.0, 1.0, 2.0, 5.0, 2.0, 1.0, 2.0, 4.0},
       {1.0, 2.0, -1.0},
       {40.0, -30.0, 25.0}},
  };
  const struct {
    double gtol;
    int extra_iterations;  // allowed beyond n
  } searches[] = {{0.9, 12}, {1e-3, 2}};
  for (const auto& search : searches) {
    for (const QuadraticCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " gtol " +
                   std::to_string(search.gtol));
      int n = static_cast<int>(c.minimum.size());
      LBFGS opt;
      opt.gtol = search.gtol;
      opt.Init(n, 3, 1e-8, 1e-16);
      Outcome out = Drive(opt, c.start, Quadratic(c.a, c.minimum), 200);
      EXPECT_EQ(out.status, LBFGS::kConverged);
      EXPECT_LE(opt.num_iter(), n + search.extra_iterations);
      EXPECT_EQ(out.wolfe_violations, 0);
      for (int i = 0; i < n; ++i) EXPECT_NEAR(out.x[i], c.minimum[i], 1e-6);
    }
  }
}

TEST(LBFGSTest, FirstTrialIsAUnitStepAlongTheNegativeGradient) {
  Objective fn = Quadratic({4.0, 1.0, 1.0, 3.0}, {1.0, -2.0});
  std::vector<double> x = {-3.0, 5.0};
  std::vector<double> g(2);
  double f = fn(x, g.data());
  std::vector<double> x0 = x;
  LBFGS opt;
  opt.Init(2, 3, 1e-8, 1e-16);
  ASSERT_EQ(opt.Optimize(x.data(), f, g.data()), LBFGS::kEvaluate);
  double gnorm = std::hypot(g[0], g[1]);
  EXPECT_NEAR(x[0], x0[0] - g[0] / gnorm, 1e-12);
  EXPECT_NEAR(x[1], x0[1] - g[1] / gnorm, 1e-12);
}

TEST(LBFGSTest, RosenbrockReachesTheMinimum) {
  LBFGS opt;
  opt.Init(2, 3, 1e-10, 1e-16);
  Outcome out = Drive(opt, {-1.2, 1.0}, Rosenbrock, 2000);
  EXPECT_EQ(out.status, LBFGS::kConverged);
  EXPECT_NEAR(out.x[0], 1.0, 1e-5);
  EXPECT_NEAR(out.x[1], 1.0, 1e-5);
  EXPECT_LT(opt.best_f(), 1e-10);
  EXPECT_EQ(out.wolfe_violations, 0);
}

// Fifty variables against a memory of three, curvatures 1 to 10 times a
// scale. The s'y / y'y scaling makes the unit step the right length whatever
// the scale, so the evaluation count must not grow with it (without the
// scaling the small-scale case needs thousands).
TEST(LBFGSTest, EvaluationCountDoesNotDependOnTheScale) {
  const int n = 50;
  std::vector<double> start(n);
  for (int i = 0; i < n; ++i) start[i] = 1.0 + i % 7;
  for (double scale : {1e-3, 1.0, 1e3}) {
    SCOPED_TRACE(scale);
    Objective fn = [scale](const std::vector<double>& x, double* g) {
      double f = 0.0;
      for (int i = 0; i < n; ++i) {
        double a = scale * (1 + i % 10);
        g[i] = a * x[i];
        f += 0.5 * a * x[i] * x[i];
      }
      return f;
    };
    LBFGS opt;
    opt.Init(n, 3, 1e-8, 1e-16);
    Outcome out = Drive(opt, start, fn, 1000);
    EXPECT_EQ(out.status, LBFGS::kConverged);
    EXPECT_LE(out.calls, 80);
    EXPECT_EQ(out.wolfe_violations, 0);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(out.x[i], 0.0, 1e-4);
  }
}

// One-dimensional functions on which the first trial is too long, too short
// or lands among wiggles, so the search has to bracket, extrapolate and
// interpolate. Every accepted step must meet the strong Wolfe conditions.
TEST(LBFGSTest, LineSearchMeetsTheStrongWolfeConditions) {
  const double kPi = 3.14159265358979323846;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // -a / (a^2 + b): minimum at sqrt(b).
  auto ratio = [](double b) {
    return [b](const std::vector<double>& x, double* g) {
      double a = x[0];
      g[0] = (a * a - b) / ((a * a + b) * (a * a + b));
      return -a / (a * a + b);
    };
  };
  // (a + b)^5 - 2 (a + b)^4, b = 0.004: flat start, minimum at 1.6 - b.
  Objective quintic = [](const std::vector<double>& x, double* g) {
    double t = x[0] + 0.004;
    g[0] = 5.0 * std::pow(t, 4) - 8.0 * std::pow(t, 3);
    return std::pow(t, 5) - 2.0 * std::pow(t, 4);
  };
  // A kinked valley with a sine ripple: many local minima near 1.
  Objective ripple = [kPi](const std::vector<double>& x, double* g) {
    const double b = 0.01, l = 39.0;
    double a = x[0];
    double f0, g0;
    if (a <= 1.0 - b) {
      f0 = 1.0 - a;
      g0 = -1.0;
    } else if (a >= 1.0 + b) {
      f0 = a - 1.0;
      g0 = 1.0;
    } else {
      f0 = (a - 1.0) * (a - 1.0) / (2.0 * b) + b / 2.0;
      g0 = (a - 1.0) / b;
    }
    double c = 2.0 * (1.0 - b) / (l * kPi);
    g[0] = g0 + c * (l * kPi / 2.0) * std::cos(l * kPi * a / 2.0);
    return f0 + c * std::sin(l * kPi * a / 2.0);
  };
  const struct {
    const char* name;
    Objective fn;
    double start;
    double minimum;  // NaN where several local minima compete
  } cases[] = {
      {"ratio_long_first_step", ratio(2.0), 0.0, std::sqrt(2.0)},
      {"ratio_short_first_step", ratio(100.0), 0.0, 10.0},
      {"quintic", quintic, 0.0, 1.596},
      {"ripple", ripple, 0.0, nan},
  };
  for (double gtol : {0.9, 0.1, 1e-3}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " gtol " + std::to_string(gtol));
      LBFGS opt;
      opt.gtol = gtol;
      opt.Init(1, 3, 1e-10, 1e-16);
      Outcome out = Drive(opt, {c.start}, c.fn, 500);
      EXPECT_EQ(out.status, LBFGS::kConverged);
      EXPECT_EQ(out.wolfe_violations, 0);
      if (!std::isnan(c.minimum)) {
        EXPECT_NEAR(out.x[0], c.minimum, 1e-6);
      }
    }
  }
}

TEST(LBFGSTest, StartAtTheMinimumConvergesAtOnce) {
  LBFGS opt;
  opt.Init(2, 3, 1e-8, 1e-16);
  Outcome out = Drive(opt, {1.0, 1.0}, Rosenbrock, 10);
  EXPECT_EQ(out.status, LBFGS::kConverged);
  EXPECT_EQ(out.calls, 1);
  EXPECT_EQ(opt.num_iter(), 0);
  EXPECT_EQ(out.x, (std::vector<double>{1.0, 1.0}));
}

// The gradient lies, so no step can meet the Wolfe conditions; the search
// must give up with an error and leave x at the best point it saw.
TEST(LBFGSTest, InconsistentGradientFailsAndKeepsTheBestPoint) {
  Objective quadratic = Quadratic({4.0, 1.0, 1.0, 3.0}, {1.0, -2.0});
  const std::pair<const char*, Objective> cases[] = {
      {"negated_gradient",
       [&](const std::vector<double>& x, double* g) {
         double f = quadratic(x, g);
         g[0] = -g[0];
         g[1] = -g[1];
         return f;
       }},
      {"constant_gradient_rising_value",
       [](const std::vector<double>& x, double* g) {
         g[0] = 1.0;
         g[1] = 1.0;
         return x[0] * x[0] + x[1] * x[1];
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    std::vector<double> start = {-3.0, -4.0};
    std::vector<double> g(2);
    double f_start = c.second(start, g.data());
    LBFGS opt;
    opt.Init(2, 3, 1e-8, 1e-16);
    Outcome out = Drive(opt, start, c.second, 200);
    EXPECT_LT(out.status, 0);
    EXPECT_LE(out.calls, opt.max_linesearch + 1);
    ASSERT_TRUE(opt.has_best());
    EXPECT_LE(opt.best_f(), f_start);
    EXPECT_EQ(out.x[0], opt.best_x()[0]);
    EXPECT_EQ(out.x[1], opt.best_x()[1]);
  }
}

TEST(LBFGSTest, BadInputGivesANegativeStatus) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  double x[2] = {0.5, 0.5};
  double g[2] = {1.0, 1.0};

  LBFGS never_set_up;
  EXPECT_EQ(never_set_up.Optimize(x, 1.0, g), LBFGS::kBadInput);

  const int bad_sizes[][2] = {{0, 3}, {-5, 3}, {2, 0}};
  for (const auto& size : bad_sizes) {
    LBFGS opt;
    opt.Init(size[0], size[1], 1e-8, 1e-16);
    EXPECT_EQ(opt.Optimize(x, 1.0, g), LBFGS::kBadInput);
  }

  LBFGS opt;
  opt.Init(2, 3, 1e-8, 1e-16);
  EXPECT_EQ(opt.Optimize(x, nan, g), LBFGS::kBadInput);
  EXPECT_EQ(opt.Optimize(x, inf, g), LBFGS::kBadInput);
  double g_nan[2] = {1.0, nan};
  EXPECT_EQ(opt.Optimize(x, 1.0, g_nan), LBFGS::kBadInput);
  EXPECT_EQ(opt.Optimize(nullptr, 1.0, g), LBFGS::kBadInput);
  EXPECT_EQ(x[0], 0.5);
  EXPECT_EQ(x[1], 0.5);
}

// A value that turns NaN in the middle of a run (an overflowing evaluation)
// ends it with an error and puts back the best point seen.
TEST(LBFGSTest, NonFiniteValueMidRunRestoresTheBestPoint) {
  LBFGS opt;
  opt.Init(2, 3, 1e-10, 1e-16);
  int calls = 0;
  Objective fn = [&](const std::vector<double>& x, double* g) {
    double f = Rosenbrock(x, g);
    return ++calls == 6 ? std::numeric_limits<double>::quiet_NaN() : f;
  };
  Outcome out = Drive(opt, {-1.2, 1.0}, fn, 100);
  EXPECT_EQ(out.status, LBFGS::kBadInput);
  EXPECT_EQ(out.calls, 6);
  ASSERT_TRUE(opt.has_best());
  std::vector<double> g(2);
  EXPECT_EQ(Rosenbrock(out.x, g.data()), opt.best_f());
  EXPECT_LT(opt.best_f(), 24.2);  // f at the start
}

}  // namespace

// x^4 + y^2 from a point on the x axis: every iterate stays on it, so the
// first three pairs have s_y = y_y = 0. From the third accepted step on, the
// caller adds a huge G to the y part of the gradient: the fourth pair's y'y
// overflows and the pair is dropped, with the memory of 3 full. The next
// direction's y part must then be -gamma3 * G, the scaling of the third
// (newest kept) pair, since the kept pairs do not act on y.
TEST(LBFGSTest, RejectedPairWithFullMemoryKeepsTheOldPairs) {
  const double big = 1e200;
  LBFGS opt;
  opt.Init(2, 3, 1e-12, 1e-16);
  std::vector<double> x = {3.0, 0.0}, g(2);
  std::vector<std::vector<double>> xs, gs;  // accepted points and their gradients
  int status = LBFGS::kEvaluate;
  while (status > 0 && opt.num_iter() < 4) {
    const double f = std::pow(x[0], 4) + x[1] * x[1];
    g = {4.0 * std::pow(x[0], 3), 2.0 * x[1] + (opt.num_iter() >= 3 ? big : 0.0)};
    const int accepted = opt.num_iter();
    const std::vector<double> x_eval = x;
    status = opt.Optimize(x.data(), f, g.data());
    if (xs.empty() || opt.num_iter() > accepted) {
      xs.push_back(x_eval);
      gs.push_back(g);
    }
  }
  ASSERT_EQ(status, LBFGS::kEvaluate);
  ASSERT_EQ(opt.num_iter(), 4);
  ASSERT_EQ(xs.size(), 5u);
  const double s3 = xs[3][0] - xs[2][0];
  const double y3 = gs[3][0] - gs[2][0];
  const double gamma3 = s3 * y3 / (y3 * y3);
  // The first trial of a search with memory is a unit step from xs[4].
  EXPECT_NEAR(x[1], -gamma3 * big, 1e-9 * gamma3 * big);
}
