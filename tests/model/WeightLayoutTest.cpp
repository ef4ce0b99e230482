/*
 * Checks how one weight vector is divided: attribute weights first, then a block per edge type,
 * then a block for each of the three triangle kinds. Each layout is built by a model's InitTrain
 * over a data set that has sizes but no samples, so the sizes alone decide the result. The tests
 * compare worked totals, the size computed without building, and the ids that label pairs and
 * triples get inside their blocks.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "model/CRFModel.h"
#include "model/WeightLayout.h"

namespace {

// A layout of these sizes, and a model laid out over a data set of the same
// sizes without samples.
struct Layout {
  DataSet data;
  CRFModel crf;
  // Bound before InitTrain runs, but as a reference it shows the layout as filled by the
  // constructor's body.
  const WeightLayout& model;
  Layout(int labels, int attribs, int edge_types) : model(crf.layout) {
    data.num_label = labels;
    data.num_attrib_type = attribs;
    data.num_edge_type = edge_types;
    crf.InitTrain(&data);
  }
};

// Every code's offset, as a list.
std::vector<int> Listed(const TriangleCodes& codes) {
  std::vector<int> offsets(codes.num_codes());
  codes.Fill(0, codes.num_codes(), offsets.data());
  return offsets;
}

TEST(WeightLayoutTest, WorkedSizes) {
  Layout two(2, 5, 1);
  // 2 * 5 attribute weights, 3 for the edge type and 4 + 8 + 4 for the triangle kinds make 29.
  EXPECT_EQ(two.model.num_param, 29);
  EXPECT_EQ(two.model.num_edge_param, 3);
  EXPECT_EQ(two.model.num_triangle_param[0], 4);
  EXPECT_EQ(two.model.num_triangle_param[1], 8);
  EXPECT_EQ(two.model.num_triangle_param[2], 4);
  for (int i = 0; i < two.model.num_param; ++i) EXPECT_EQ(two.crf.weights[i], 0.0);
  // Kind 0 with two labels: 000 -> 0; 001, 010, 100 -> 1; 011, 101, 110 -> 2; 111 -> 3.
  const std::vector<int> expected = {0, 1, 1, 2, 1, 2, 2, 3};
  EXPECT_EQ(Listed(two.model.triangle_codes[0]), expected);
  EXPECT_EQ(Listed(two.model.triangle_codes[2]), expected);
  EXPECT_EQ(Listed(two.model.triangle_codes[1]), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  // Codes 1 and 2, the pairs (0, 1) and (1, 0), share offset 1.
  EXPECT_EQ(two.model.edge_param_offset, (std::vector<int>{0, 1, 1, 2}));

  Layout one(1, 4, 3);
  // With one label each edge type and each triangle kind has a single weight.
  EXPECT_EQ(one.model.num_param, 4 + 3 + 3);
  Layout none(3, 0, 1);
  EXPECT_EQ(none.model.num_param, 0 + 6 + 10 + 27 + 10);
}

TEST(WeightLayoutTest, LayoutSizeCountsWhatBuildLaysOut) {
  // Starts at 0 labels, where both counts must come to 0.
  for (int labels = 0; labels <= 7; ++labels) {
    for (int attribs : {0, 1, 5}) {
      for (int edge_types : {1, 3}) {
        Layout layout(labels, attribs, edge_types);
        EXPECT_EQ(WeightLayout::LayoutSize(labels, attribs, edge_types), layout.model.num_param)
            << labels << " labels, " << attribs << " attributes, " << edge_types << " edge types";
      }
    }
  }
  // The largest label count whose layout still fits 32-bit ids.
  EXPECT_EQ(WeightLayout::LayoutSize(1171, 0, 1), 2143022509LL);
  // One label more passes the 32-bit maximum of 2147483647, so the size has to be computed in 64
  // bits.
  EXPECT_EQ(WeightLayout::LayoutSize(1172, 0, 1), 2148515674LL);
}

TEST(WeightLayoutTest, IndexOperations) {
  Layout m3(3, 4, 2);
  const WeightLayout& model = m3.model;
  // Label 2 of 3, attribute 3 of 4: 2 * 4 + 3.
  EXPECT_EQ(model.GetAttribParameterId(2, 3), 11);
  // Pairs: (0,0) 0, (0,1) 1, (0,2) 2, (1,1) 3, (1,2) 4, (2,2) 5, both orders alike.
  EXPECT_EQ(model.GetEdgeParameterId(0, 1, 2), 12 + 4);
  EXPECT_EQ(model.GetEdgeParameterId(1, 2, 0), model.GetEdgeParameterId(1, 0, 2));
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) {
      // Edge types have equal blocks in a row, so the same pair lies 6 ids further on for type 1.
      EXPECT_EQ(model.GetEdgeParameterId(1, a, b) - model.GetEdgeParameterId(0, a, b), model.num_edge_param);
    }
  }
  const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (int kind = 0; kind < 3; ++kind) {
    std::set<int> ids;
    // Equal ids collapse in the set: the six orders leave one id where order is ignored, and six
    // for kind 1.
    for (const auto& o : orders) ids.insert(model.GetTriangleParameterId(kind, o[0], o[1], o[2]));
    EXPECT_EQ(ids.size(), kind == 1 ? 6u : 1u) << "kind " << kind;
  }
  // The blocks tile the vector: the last triangle weight is the last weight.
  const int edge_end = 12 + 2 * 6;
  EXPECT_EQ(model.GetTriangleParameterId(0, 0, 0, 0), edge_end);
  EXPECT_EQ(model.GetTriangleParameterId(1, 0, 0, 0), edge_end + 10);
  // Kind 1 uses the code itself as offset: (2 * 3 + 1) * 3 + 0 = 21.
  EXPECT_EQ(model.GetTriangleParameterId(1, 2, 1, 0), edge_end + 10 + 21);
  // 24 + 10 + 27 + 9 = 70, the last of 71 weights.
  EXPECT_EQ(model.GetTriangleParameterId(2, 2, 2, 2), model.num_param - 1);
}

}  // namespace
