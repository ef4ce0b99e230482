#ifndef LANTHIX_GRAPH_FACTORFUNCTION_H
#define LANTHIX_GRAPH_FACTORFUNCTION_H

#include <cmath>

// A potential's values at every label code it covers, indexed by code:
// y1*L + y2 for a pair, y1*L*L + y2*L + y3 for a triple. size 0: none.
struct PotentialTable {
  const double* values = nullptr;
  int size = 0;
};

// Potential of a factor: a positive number for every combination of its
// neighbours' label values, arguments in the factor's neighbour order.
class FactorFunction {
 public:
  virtual double GetValue(int y1, int y2) = 0;
  virtual double GetValue(int y1, int y2, int y3) = 0;
  // The natural log of GetValue. Propagation asks for it only for a message
  // whose plain sum left the range of a double, which a potential that
  // overflows to inf (or a product that underflows to 0) causes: a function
  // that knows its log without the exp keeps such a message exact.
  virtual double GetLogValue(int y1, int y2) { return std::log(GetValue(y1, y2)); }
  virtual double GetLogValue(int y1, int y2, int y3) { return std::log(GetValue(y1, y2, y3)); }
  // The values as they stand now, the same doubles GetValue gives. A graph
  // asks once per run and, where the table covers every code of a factor's
  // arity, reads that factor's potentials from it without a call each; a
  // function without a table leaves every value to GetValue.
  virtual PotentialTable CurrentTable() { return {}; }

 protected:
  // Owners release function objects through their concrete type, so the
  // destructor is not virtual; keeping it protected makes a delete through
  // a FactorFunction pointer a compile error instead of undefined behaviour.
  ~FactorFunction() = default;
};

#endif
