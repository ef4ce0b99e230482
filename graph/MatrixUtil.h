#ifndef LANTHIX_GRAPH_MATRIXUTIL_H
#define LANTHIX_GRAPH_MATRIXUTIL_H

// Allocation and filling of the plain double arrays that graph nodes own.
class MatrixUtil {
 public:
  // A new array of n doubles owned by the caller (release with delete[]).
  // It comes zero-filled so that a table nobody writes never holds
  // indeterminate values.
  static double* GetDoubleArr(int n);
  static void DoubleArrFill(double* arr, int n, double v);
};

#endif
