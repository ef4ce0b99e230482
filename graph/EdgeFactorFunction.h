#ifndef LANTHIX_GRAPH_EDGEFACTORFUNCTION_H
#define LANTHIX_GRAPH_EDGEFACTORFUNCTION_H

#include <cstddef>
#include <map>
#include <vector>

#include "graph/FactorFunction.h"

// exp of one weight of the model, found through a label-code map. It serves
// edges (two-label codes) and triangles (three-label codes) alike, despite
// its name. Neither the weights nor the map are copied: an in-place change
// of the model's weight vector is seen by the next call.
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

  // GetValue of every code from 0 to the largest code in the map, indexed by
  // code: the same doubles, without a map lookup or an exp per call. The
  // table is only as fresh as the last RefreshTable, which recomputes it when
  // the weights of the block changed since; graphs call it before each run.
  // The result moves only when the map gained codes.
  const double* RefreshTable();
  int table_size() const { return static_cast<int>(table_.size()); }

 private:
  double WeightExp(int code);

  std::vector<double> table_;
  std::vector<int> table_offset_;     // code to offset, copied from the map
  std::vector<double> table_weights_;  // the block the table was computed from
  std::size_t table_map_size_ = 0;
  bool table_filled_ = false;
};

#endif
