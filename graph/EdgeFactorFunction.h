#ifndef LANTHIX_GRAPH_EDGEFACTORFUNCTION_H
#define LANTHIX_GRAPH_EDGEFACTORFUNCTION_H

#include <map>

#include "graph/FactorFunction.h"

// exp of one weight of the model, found through a label-code map. Neither
// the weights nor the map are copied: an in-place change of the model's
// weight vector is seen by the next call.
class EdgeFactorFunction final : public FactorFunction {
 public:
  int num_label;
  double* weights;                  // first weight of this function's block; not owned
  std::map<int, int>* param_index;  // label code to offset in the block; not owned

  EdgeFactorFunction(int num_label, double* weights, std::map<int, int>* param_index);

  // Code y1*L + y2. A code missing from the map is entered with offset 0.
  double GetValue(int y1, int y2) override;
  // Code y1*L*L + y2*L + y3, with the same rule for a missing code.
  double GetValue(int y1, int y2, int y3) override;

 private:
  double WeightExp(int code);
};

#endif
