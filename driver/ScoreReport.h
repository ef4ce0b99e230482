#ifndef LANTHIX_DRIVER_SCOREREPORT_H
#define LANTHIX_DRIVER_SCOREREPORT_H

#include <string>

#include "model/ScoreSink.h"

// The text of a sample's scoring, as one process prints it alone or process
// 0 prints it for the cluster: its ranking line, and the content of
// probability_lp.txt, one line per node ("-1 " per label for a known node,
// the stored label and the score for a hidden one).
std::string FormatRanking(const SampleScores& scores);
std::string FormatScoreRows(const SampleScores& scores);

#endif
