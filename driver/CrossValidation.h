#ifndef LANTHIX_DRIVER_CROSSVALIDATION_H
#define LANTHIX_DRIVER_CROSSVALIDATION_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/SettingGrid.h"
#include "model/TrainOptions.h"

class GlobalDataSet;

// What cross-validation chose: a setting and the iteration count at which
// its mean held-out score peaked. chosen is false when no fold could be
// scored (no held-out fold with both classes).
struct CvChoice {
  bool chosen = false;
  PriorSetting setting;
  int niter = 0;
  double score = 0.0;
};

// Splits the known nodes of data into k folds (see folds::Assign, seed),
// trains each setting of grid once per fold with that fold's labels
// hidden, the others as in base (nthreads 1 inside), and scores the
// fold's held-out nodes at every evaluation (see HeldOutScore). A
// setting's score is its mean over the folds at the last evaluation, or at
// the peak of that mean when the peak stands clearly above it and comes
// after the first quarter of base.niter (the choice then stops there); the
// best wins; a lead of 0.005 or less is a tie, which goes to the earlier
// setting. The trainings run nthreads at a time (0: every core) and
// print nothing; the table of settings and the choice go to err. data
// itself is not changed. positive_name: the positive label, for the table.
// With fewer than 10 known nodes of a class (the positive label and the
// rest, or any label with more than two), nothing is trained and nothing
// chosen.
CvChoice CrossValidate(const GlobalDataSet& data, const TrainOptions& base, const std::vector<PriorSetting>& grid,
                       int k, uint64_t seed, int nthreads, const std::string& positive_name, FILE* err);

#endif
