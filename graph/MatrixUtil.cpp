/*
 * Makes zero-filled double arrays and sets their leading entries to one value.
 */
#include "graph/MatrixUtil.h"

#include <cassert>

double* MatrixUtil::GetDoubleArr(int n) {
  assert(n >= 0);
  return new double[n]();
}

void MatrixUtil::DoubleArrFill(double* arr, int n, double v) {
  for (int i = 0; i < n; ++i) arr[i] = v;
}
