#ifndef LANTHIX_GRAPH_FACTORFUNCTION_H
#define LANTHIX_GRAPH_FACTORFUNCTION_H

// Potential of a factor: a positive number for every combination of its
// neighbours' label values, arguments in the factor's neighbour order.
class FactorFunction {
 public:
  virtual double GetValue(int y1, int y2) = 0;
  virtual double GetValue(int y1, int y2, int y3) = 0;

 protected:
  // Owners release function objects through their concrete type, so the
  // destructor is not virtual; keeping it protected makes a delete through
  // a FactorFunction pointer a compile error instead of undefined behaviour.
  ~FactorFunction() = default;
};

#endif
