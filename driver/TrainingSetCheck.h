#ifndef LANTHIX_DRIVER_TRAININGSETCHECK_H
#define LANTHIX_DRIVER_TRAININGSETCHECK_H

#include <string>

struct SetSummary;

// False, with "PATH: ..." on stderr, when the training set read from path
// gives training nothing to learn from: no sample at all, or no node whose
// label is known. Such a run would "converge" at once into a model that
// -pred then uses as if it were trained. set: the summary of the set.
bool CheckTrainingSet(const std::string& path, const SetSummary& set);

#endif
