#ifndef LANTHIX_MODEL_LABELTYPE_H
#define LANTHIX_MODEL_LABELTYPE_H

// With exactly 6 labels, ids 0-3 and ids 4-5 are two types that a hidden
// node never crosses; with any other label count every label is allowed.
inline bool same_type_label(int num_label, int a, int b) {
  if (num_label != 6) return true;
  return (a < 4) == (b < 4);
}

#endif
