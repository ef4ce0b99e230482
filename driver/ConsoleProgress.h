#ifndef LANTHIX_DRIVER_CONSOLEPROGRESS_H
#define LANTHIX_DRIVER_CONSOLEPROGRESS_H

#include "model/ProgressSink.h"

// Training progress on the console: one line per evaluation on stdout,
// flushed at once (a failed write stops training); the optimiser's failure and
// why training ended on stderr.
class ConsoleProgress final : public ProgressSink {
 public:
  bool Iteration(int iter, double value) override;
  void OptimizerFailed() override;
  void NotFinite(int iter, NotFiniteValue what) override;
  void Stopped(StopReason reason, int iter, const TrainOptions& options) override;
  void PassBound(long long unconverged, long long runs, const TrainOptions& options) override;
};

#endif
