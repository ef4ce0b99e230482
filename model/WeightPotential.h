#ifndef LANTHIX_MODEL_WEIGHTPOTENTIAL_H
#define LANTHIX_MODEL_WEIGHTPOTENTIAL_H

#include <atomic>
#include <cstddef>
#include <vector>

#include "graph/FactorFunction.h"
#include "model/CodeOffsets.h"

// exp of one weight of the model, found through a map from label code to
// offset in the function's block of weights. It serves edges (two-label
// codes) and triangles (three-label codes) alike. Neither the weights nor
// the offsets are copied: an in-place change of the model's weight vector
// is seen by the next call.
class WeightPotential final : public FactorFunction {
 public:
  int num_label;
  double* weights;            // first weight of this function's block; not owned
  const CodeOffsets* codes;   // label code to offset in the block; not owned

  // The offsets listed code by code, read in place.
  WeightPotential(int num_label, double* weights, const std::vector<int>* offset);
  WeightPotential(int num_label, double* weights, const CodeOffsets* codes);
  // codes may point into this object, which therefore stays where it is.
  WeightPotential(const WeightPotential&) = delete;
  WeightPotential& operator=(const WeightPotential&) = delete;

  // Code y1*L + y2. A code past the offsets reads the block's first weight.
  double GetValue(int y1, int y2) override;
  // Code y1*L*L + y2*L + y3, with the same rule for a code past the offsets.
  double GetValue(int y1, int y2, int y3) override;
  // The weight itself, which stays finite where its exp overflows.
  double GetLogValue(int y1, int y2) override { return Weight(y1 * num_label + y2); }
  double GetLogValue(int y1, int y2, int y3) override {
    return Weight(y1 * num_label * num_label + y2 * num_label + y3);
  }

  // GetValue of every code the offsets cover, indexed by code: the same
  // doubles, without an exp per call. The table is only as fresh as the last
  // RefreshTable, which recomputes it when the weights of the block changed
  // since. The result moves only when the offsets changed size.
  const double* RefreshTable();
  int table_size() const { return static_cast<int>(table_.size()); }
  // RefreshTable's table, for the graphs, which ask before each run.
  PotentialTable CurrentTable() override {
    const double* values = RefreshTable();
    return {values, table_size()};
  }

  // Set when a graph is given a factor of this function: the owner of the
  // functions builds the tables of these only (a triangle table takes L^3
  // doubles, wasted on data without triangles).
  void MarkUsed() { used_.store(true, std::memory_order_relaxed); }
  bool used() const { return used_.load(std::memory_order_relaxed); }

 private:
  // A list of offsets, one per code.
  class ListedOffsets final : public CodeOffsets {
   public:
    explicit ListedOffsets(const std::vector<int>* offset) : offset_(offset) {}
    int num_codes() const override { return offset_ != nullptr ? static_cast<int>(offset_->size()) : 0; }
    int block_size() const override;
    void Fill(int first, int count, int* out) const override;

   private:
    const std::vector<int>* offset_;
  };

  double Weight(int code) const;
  double WeightExp(int code) const;

  ListedOffsets listed_;
  std::vector<double> table_;
  std::vector<double> table_weights_;  // the block the table was computed from
  bool table_sized_ = false;
  bool table_filled_ = false;
  std::atomic<bool> used_{false};
};

#endif
