#ifndef LANTHIX_DRIVER_CROSSVALIDATION_H
#define LANTHIX_DRIVER_CROSSVALIDATION_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "model/TrainOptions.h"

class GlobalDataSet;

// One point of the grid: the prior's strengths and centre. An infinite
// edge strength is the graph turned off (see Prior).
struct PriorSetting {
  double l2_node = 0.0;
  double l2_edge = 0.0;
  double homophily = 0.0;

  bool operator==(const PriorSetting& other) const {
    return l2_node == other.l2_node && l2_edge == other.l2_edge && homophily == other.homophily;
  }
};

// The parts of the setting the command line fixed: the grid keeps them.
struct PinnedSetting {
  bool node = false, edge = false, homophily = false;
  PriorSetting value;
};

// What cross-validation chose: a setting and the iteration count at which
// its mean held-out score peaked. chosen is false when no fold could be
// scored (no held-out fold with both classes).
struct CvChoice {
  bool chosen = false;
  PriorSetting setting;
  int niter = 0;
  double score = 0.0;
};

// The grid, in the order that breaks ties: first the recommended strength
// (0.1 over every weight), which the others must beat; then the graph off
// (node strength 1), a strength of 1 over both blocks, and the edge prior
// centred on equal labels (edge strength 1, two leans). Pinned parts replace the
// grid's, and the points that then repeat are dropped.
std::vector<PriorSetting> CvGrid(const PinnedSetting& pinned);

// A setting as the options that give it: "-l2node 0.1 -l2edge off
// -edgeprior homophily:0", numbers in %g.
std::string DescribeSetting(const PriorSetting& setting);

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
