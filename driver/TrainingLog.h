#ifndef LANTHIX_DRIVER_TRAININGLOG_H
#define LANTHIX_DRIVER_TRAININGLOG_H

#include <string>

class TrainingHistory;

// The training log of -log FILE: one JSON object a line, one per
// evaluation, in order,
//   {"iteration": 1, "value": -12.5, "gradient_norm": 3.25, "seconds": 0.0125,
//    "hidden": 16, "auroc": 0.75, "aupr": 0.5}
// ("hidden", "auroc" and "aupr" only where hidden nodes were scored; an
// area that is undefined is null), then one that says how the run ended:
//   {"end": "converged", "iteration": 7, "seconds": 0.09, "propagation_runs": 63,
//    "unconverged_runs": 2}
// with "not_finite" naming what stopped being finite where that ended it.
// Numbers are %.17g, so a double reads back to its bits. The file is
// written whole or not at all (AtomicFile); false, with the reason on
// stderr, when it cannot be.
bool WriteTrainingLog(const std::string& path, TrainingHistory& history);

// The JSON text of the log, as WriteTrainingLog writes it.
std::string FormatTrainingLog(TrainingHistory& history);

#endif
