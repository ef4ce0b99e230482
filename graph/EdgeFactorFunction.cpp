#include "graph/EdgeFactorFunction.h"

#include <cmath>

EdgeFactorFunction::EdgeFactorFunction(int num_label, double* weights,
                                       std::map<int, int>* param_index)
    : num_label(num_label), weights(weights), param_index(param_index) {}

double EdgeFactorFunction::GetValue(int y1, int y2) { return WeightExp(y1 * num_label + y2); }

double EdgeFactorFunction::GetValue(int y1, int y2, int y3) {
  return WeightExp(y1 * num_label * num_label + y2 * num_label + y3);
}

double EdgeFactorFunction::WeightExp(int code) {
  // operator[] enters a missing code with offset 0, so such a code reads the
  // block's first weight and every later lookup of it agrees.
  return std::exp(weights[(*param_index)[code]]);
}
