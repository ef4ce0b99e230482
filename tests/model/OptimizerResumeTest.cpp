// An optimiser saved between two evaluations, written to a checkpoint's
// text and read back, then restored into a fresh one, goes on exactly as
// the one that was never stopped: the same points to the bit, the same
// stops, the same point kept.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/Adam.h"
#include "model/GradientDescent.h"
#include "model/LBFGS.h"
#include "model/TrainingCheckpoint.h"

namespace {

constexpr int kN = 3;

// A curved valley (Rosenbrock's in x0, x1) with a third, flat coordinate:
// line searches take trial points worse than their start, and the
// first-order methods wander before they settle.
double Valley(const std::vector<double>& x, std::vector<double>* g) {
  const double a = 1.0 - x[0], b = x[1] - x[0] * x[0];
  (*g)[0] = -2.0 * a - 40.0 * x[0] * b;
  (*g)[1] = 20.0 * b;
  (*g)[2] = 0.02 * x[2];
  return a * a + 10.0 * b * b + 0.01 * x[2] * x[2];
}

// The valley with a gradient that is not its value's: a slope along the
// flat coordinate that the value never shows, so that line searches give
// up and their trials tell why.
double Slanted(const std::vector<double>& x, std::vector<double>* g) {
  const double f = Valley(x, g);
  (*g)[2] = 0.5;
  return f;
}

struct Method {
  const char* name;
  std::function<std::unique_ptr<Optimizer>()> make;
  double (*objective)(const std::vector<double>&, std::vector<double>*);
};

// The state through the file's text, as a resumed run reads it.
OptimizerState ThroughText(const Optimizer& optimizer) {
  TrainingCheckpoint written;
  written.data = "0";
  written.state.iteration = 1;
  optimizer.Save(&written.state.optimizer);
  TrainingCheckpoint read;
  EXPECT_TRUE(read.Parse("ck.txt", written.Format()));
  return read.state.optimizer;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(OptimizerResumeTest, RestoredOptimizerGoesOnAsTheOneNeverStopped) {
  const auto lbfgs = [](StopTest stop, double gtol) {
    return [stop, gtol] {
      auto method = std::make_unique<LBFGS>(2, 1e-3, stop);
      method->gtol = gtol;
      return method;
    };
  };
  const std::vector<Method> methods = {
      {"gradient", [] { return std::make_unique<GradientDescent>(0.05, 0.01); }, Valley},
      {"adam", [] { return std::make_unique<Adam>(0.2, 0.2); }, Valley},
      {"lbfgs", lbfgs(StopTest::kEvery, 0.9), Valley},
      {"lbfgs accepted", lbfgs(StopTest::kAccepted, 0.9), Valley},
      // A strict curvature test: searches that bracket the step over
      // several trials.
      {"lbfgs bracketing", lbfgs(StopTest::kAccepted, 0.01), Valley},
      {"lbfgs giving up", lbfgs(StopTest::kAccepted, 0.9), Slanted},
  };

  const std::vector<double> start = {-1.2, 1.0, 3.0};
  for (const Method& method : methods) {
    // Stopped after each evaluation in turn, up to the method's own stop.
    int stops = 0;
    for (int stop_at = 1; stop_at <= 200; ++stop_at) {
      SCOPED_TRACE(std::string(method.name) + " stopped after evaluation " + std::to_string(stop_at));
      std::unique_ptr<Optimizer> never = method.make();
      never->BeginRun(kN);
      std::vector<double> x = start, g(kN);
      bool ended = false;
      for (int k = 0; k < stop_at && !ended; ++k) {
        Evaluation at{method.objective(x, &g), g.data(), false};
        ended = never->Step(x.data(), at).kind != StepResult::kMoved;
      }
      if (ended) break;
      std::unique_ptr<Optimizer> resumed = method.make();
      resumed->BeginRun(kN);
      std::string why;
      ASSERT_TRUE(resumed->Restore(ThroughText(*never), &why)) << why;
      std::vector<double> y = x, h(kN);
      // The next evaluation may be the first whose value is not finite.
      std::vector<double> kept_x = x, kept_y = y;
      never->Keep(kept_x.data(), true);
      resumed->Keep(kept_y.data(), true);
      ASSERT_TRUE(SameBits(kept_x, kept_y)) << "kept at once";
      for (int k = 0; k < 200; ++k) {
        Evaluation at_x{method.objective(x, &g), g.data(), false};
        Evaluation at_y{method.objective(y, &h), h.data(), false};
        const StepResult a = never->Step(x.data(), at_x);
        const StepResult b = resumed->Step(y.data(), at_y);
        ASSERT_EQ(a.kind, b.kind) << "evaluation " << k;
        ASSERT_EQ(a.reason, b.reason);
        ASSERT_TRUE(SameBits(x, y)) << "evaluation " << k;
        // The point each would keep if the run ended here, after a value
        // that was not finite too.
        for (const bool diverged : {false, true}) {
          kept_x = x;
          kept_y = y;
          never->Keep(kept_x.data(), diverged);
          resumed->Keep(kept_y.data(), diverged);
          ASSERT_TRUE(SameBits(kept_x, kept_y)) << "evaluation " << k << (diverged ? ", diverged" : "");
        }
        if (a.kind != StepResult::kMoved) {
          ++stops;
          break;
        }
      }
    }
    // Some resumed runs reached the method's own stop.
    EXPECT_GT(stops, 0) << method.name;
  }
}

}  // namespace
