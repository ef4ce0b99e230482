#ifndef LANTHIX_MODEL_CODEOFFSETS_H
#define LANTHIX_MODEL_CODEOFFSETS_H

// Label code to offset within a potential function's block of weights, for
// the codes 0 .. num_codes() - 1. A map may list its offsets or compute them
// by a rule: the codes of a triangle number L^3, too many to list when the
// labels are many.
class CodeOffsets {
 public:
  virtual int num_codes() const = 0;
  // One past the largest offset: how many weights the block holds.
  virtual int block_size() const = 0;
  // The offsets of the codes first .. first + count - 1 into out; every one
  // of them is below num_codes().
  virtual void Fill(int first, int count, int* out) const = 0;

 protected:
  // Maps are owned through their concrete type, as the functions are.
  ~CodeOffsets() = default;
};

#endif
