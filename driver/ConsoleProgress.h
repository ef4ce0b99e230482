#ifndef LANTHIX_DRIVER_CONSOLEPROGRESS_H
#define LANTHIX_DRIVER_CONSOLEPROGRESS_H

#include "model/ProgressSink.h"

// Training progress on the console: one line per evaluation on stdout,
// flushed at once (a failed write stops training), and the optimiser's failure on stderr.
class ConsoleProgress final : public ProgressSink {
 public:
  bool Iteration(int iter, double value) override;
  void OptimizerFailed() override;
  void NotFinite(int iter, bool value_finite) override;
};

#endif
