#ifndef LANTHIX_MODEL_FOLDS_H
#define LANTHIX_MODEL_FOLDS_H

#include <cstdint>
#include <vector>

// The split of a training file's known nodes into folds for
// cross-validation: stratified by label, so that every fold holds about
// its share of each label, and fixed by a seed.
//
// The draw is a Fisher-Yates shuffle of each label's nodes over the raw
// outputs of std::mt19937_64, whose sequence the standard fixes; the
// library's shuffle and distributions are not fixed and would change the
// folds from one standard library to the next. The shuffled nodes of
// each label are then dealt to the folds in turn, the deal going on from
// label to label, so that the folds' sizes differ by at most one.
namespace folds {

// labels: the label of each known node, in file order (every sample's
// known nodes, sample after sample). The fold of each, from 0 to k - 1;
// k of 1 or less puts every node in fold 0.
std::vector<int> Assign(const std::vector<int>& labels, int k, uint64_t seed);

}  // namespace folds

#endif
