#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "model/TriangleCodes.h"
#include "model/WeightLayout.h"
#include "model/WeightPotential.h"

namespace {

// The offsets of every code of a kind as a list, built the straightforward
// way: kinds 0 and 2 give the six orderings of each sorted triple i <= j <= k
// the next offset, kind 1 gives each code its own.
std::vector<int> ListedOffsets(int L, int kind) {
  std::vector<int> offset(static_cast<size_t>(L) * L * L, -1);
  if (kind == 1) {
    for (size_t code = 0; code < offset.size(); ++code) offset[code] = static_cast<int>(code);
    return offset;
  }
  int c = 0;
  for (int i = 0; i < L; ++i) {
    for (int j = i; j < L; ++j) {
      for (int k = j; k < L; ++k) {
        for (int code : {i * L * L + j * L + k, i * L * L + k * L + j, j * L * L + i * L + k, j * L * L + k * L + i,
                         k * L * L + i * L + j, k * L * L + j * L + i}) {
          offset[code] = c;
        }
        ++c;
      }
    }
  }
  return offset;
}

const std::vector<int> kLabelCounts = {0, 1, 2, 3, 4, 5, 6, 7, 40};

// The computed offsets agree with the list code by code, through every way
// the layout hands them out: one triple, a window of codes from any start
// (the tables and the gradient walk take rows), the parameter ids and the
// pair maps of triangles over two nodes.
TEST(TriangleOffsetRuleTest, ComputedOffsetsEqualTheList) {
  for (int L : kLabelCounts) {
    WeightLayout layout;
    layout.Build(L, 2, 3);
    for (int kind = 0; kind < WeightLayout::kTriangleKinds; ++kind) {
      SCOPED_TRACE("L " + std::to_string(L) + ", kind " + std::to_string(kind));
      const std::vector<int> expected = ListedOffsets(L, kind);
      const TriangleCodes& codes = layout.triangle_codes[kind];
      ASSERT_EQ(codes.num_codes(), static_cast<int>(expected.size()));
      int block = 0;
      for (int o : expected) block = std::max(block, o + 1);
      EXPECT_EQ(codes.block_size(), block);
      EXPECT_EQ(layout.num_triangle_param[kind], block);

      std::vector<int> all(expected.size());
      codes.Fill(0, codes.num_codes(), all.data());
      EXPECT_EQ(all, expected);
      for (int first = 0; first < codes.num_codes(); first += 3) {
        const int count = std::min(L + 2, codes.num_codes() - first);
        std::vector<int> window(count);
        codes.Fill(first, count, window.data());
        ASSERT_EQ(window, std::vector<int>(expected.begin() + first, expected.begin() + first + count)) << first;
      }
      for (int a = 0; a < L; ++a) {
        for (int b = 0; b < L; ++b) {
          for (int c = 0; c < L; ++c) {
            const int code = (a * L + b) * L + c;
            ASSERT_EQ(codes.Offset(a, b, c), expected[code]) << a << b << c;
            ASSERT_EQ(layout.GetTriangleParameterId(kind, a, b, c), layout.TriangleBlock(kind) + expected[code]);
          }
          const int shapes[3] = {(a * L + a) * L + b, (a * L + b) * L + a, (a * L + b) * L + b};
          for (int shape = 0; shape < 3; ++shape) {
            ASSERT_EQ(layout.reduced_triangle_offset[kind][shape][a * L + b], expected[shapes[shape]]) << shape;
          }
        }
      }
    }
  }
}

// A function over the rule reads the weights as one over the list: its
// table and each value are exp of the listed weight, and a code past the
// codes reads the block's first weight.
TEST(TriangleOffsetRuleTest, FunctionOverTheRuleReadsTheListedWeights) {
  for (int L : {1, 3, 5}) {
    for (int kind = 0; kind < WeightLayout::kTriangleKinds; ++kind) {
      SCOPED_TRACE("L " + std::to_string(L) + ", kind " + std::to_string(kind));
      TriangleCodes codes;
      codes.Build(L, kind == 1);
      std::vector<double> weights(codes.block_size());
      for (size_t i = 0; i < weights.size(); ++i) weights[i] = 0.25 * static_cast<double>(i) - 1.0;
      WeightPotential computed(L, weights.data(), &codes);
      const std::vector<int> list = ListedOffsets(L, kind);
      WeightPotential listed(L, weights.data(), &list);
      const double* table = computed.RefreshTable();
      ASSERT_EQ(computed.table_size(), L * L * L);
      for (int a = 0; a < L; ++a) {
        for (int b = 0; b < L; ++b) {
          for (int c = 0; c < L; ++c) {
            const int code = (a * L + b) * L + c;
            EXPECT_EQ(table[code], std::exp(weights[list[code]]));
            EXPECT_EQ(computed.GetValue(a, b, c), listed.GetValue(a, b, c));
          }
        }
      }
      EXPECT_EQ(computed.GetValue(L, 0, 0), std::exp(weights[0]));
      EXPECT_EQ(computed.GetValue(-1, 0, 0), std::exp(weights[0]));
    }
  }
}

}  // namespace
