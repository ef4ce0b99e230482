#ifndef LANTHIX_DRIVER_PREDICT_H
#define LANTHIX_DRIVER_PREDICT_H

#include <string>
#include <vector>

#include "data/DataSample.h"
#include "data/MappingDict.h"
#include "graph/FactorGraph.h"
#include "model/Potentials.h"
#include "model/TrainOptions.h"

class Config;
class PredictionReport;

// The prediction run: reads the model file and the test file through the
// model's dictionaries, decodes every sample, writes the results table and,
// when the file gives hidden nodes' labels, prints the report. Returns the
// exit status: 0, 1 when a file failed (reported on stderr), 2 for a
// -predfile that names an input or a -positive the model does not know.
// With -predfile - the table goes to standard output, before the report.
// A -predfile named *.csv is a CSV table (see ResultsTable).
int Predict(const Config& config);

// Decodes samples (scored by score, each run within limits) and writes
// their results table to path, atomically, feeding report when one is
// given; "-" is standard output. graphs: one per
// sample, already built for it (the training run's), or null to build each
// in turn. nthreads: the threads of each large graph (0: every core).
// False (reported) when the file cannot be written, or when a hidden node's
// beliefs are not finite numbers: the message names source, the file the
// samples come from (or, when it is empty, path), the sample and the node,
// and nothing is written.
bool WriteResultsTable(const std::string& path, const MappingDict& labels, const Potentials& potentials,
                       const std::vector<DataSample*>& samples, PassLimits limits, ScoreBy score, FactorGraph* graphs,
                       int nthreads, PredictionReport* report, const std::string& source = std::string());

#endif
