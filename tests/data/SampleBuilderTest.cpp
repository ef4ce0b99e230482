// Samples built by code (names given once as tables, as the Python module
// builds them) are the samples the file reader builds from the same graph
// in text: the same ids in the dictionaries, the same nodes and factors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/GlobalDataSet.h"
#include "data/SampleBuilder.h"
#include "tests/TestUtil.h"

namespace {

// Two samples: the first's labels are sorted (b before c), a label first
// seen in the second comes after them; an untyped edge, a typed one, a
// triangle; attributes in an order whose first sight differs from the
// table's.
const char kText[] =
    "+c y:0.5 x:2\n?b x:1\n+c\n#edge 0 1\n#edge 1 2 far\n#triangle 0 1 2 2\n"
    "\n"
    "+a z:3\n?c y:1 z:0.25\n#edge 1 0 near\n#edge 0 0\n";

// The same graph by code: column, label and type tables in an order of
// their own. With fixed dictionaries, what they lack is left out as the
// reader leaves it out.
void BuildByCode(SampleBuilder* builder, bool training) {
  builder->SetNames(SampleBuilder::Table::kAttribute, {"x", "y", "z"});
  builder->SetNames(SampleBuilder::Table::kLabel, {"a", "b", "c"});
  builder->SetNames(SampleBuilder::Table::kEdgeType, {"near", "far"});
  auto node = [&](bool hidden, int label, std::vector<std::pair<int, double>> attributes) {
    ASSERT_NE(builder->AddNode(), nullptr);
    ASSERT_TRUE(builder->SetLabelAt(hidden, label));
    for (const auto& [column, value] : attributes) {
      int id = 0;
      ASSERT_TRUE(builder->AttributeIdAt(column, &id));
      if (id >= 0) builder->AddAttribute(id, value);
    }
  };
  auto edge = [&](int from, int to, int code, long long tag) {
    int type = 0;
    if (code >= 0) {
      ASSERT_TRUE(builder->EdgeTypeAt(code, &type));
    }
    if (type >= 0) builder->AddEdge(from, to, type, tag);
  };
  node(false, 2, {{1, 0.5}, {0, 2}});
  node(true, 1, {{0, 1}});
  node(false, 2, {});
  edge(0, 1, -1, 0);
  edge(1, 2, 1, 1);
  ASSERT_TRUE(builder->AddTriangle(0, 1, 2, 2, 2));
  if (training) builder->SortFirstLabels();
  ASSERT_TRUE(builder->FinishSample());
  node(false, 0, {{2, 3}});
  node(true, 2, {{1, 1}, {2, 0.25}});
  edge(1, 0, 0, 0);
  edge(0, 0, -1, 1);
  ASSERT_TRUE(builder->FinishSample());
  builder->Finish();
}

void ExpectSameSamples(const GlobalDataSet& read, const GlobalDataSet& built) {
  EXPECT_EQ(built.label_dict.keys, read.label_dict.keys);
  EXPECT_EQ(built.attrib_dict.keys, read.attrib_dict.keys);
  EXPECT_EQ(built.edge_type_dict.keys, read.edge_type_dict.keys);
  ASSERT_EQ(built.samples.size(), read.samples.size());
  for (size_t s = 0; s < read.samples.size(); ++s) {
    const DataSample& a = *read.samples[s];
    const DataSample& b = *built.samples[s];
    ASSERT_EQ(b.num_node, a.num_node);
    for (int i = 0; i < a.num_node; ++i) {
      EXPECT_EQ(b.nodes[i]->label, a.nodes[i]->label);
      EXPECT_EQ(b.nodes[i]->label_kind, a.nodes[i]->label_kind);
      EXPECT_EQ(testutil::AttribIds(b, i), testutil::AttribIds(a, i));
      EXPECT_EQ(testutil::AttribValues(b, i), testutil::AttribValues(a, i));
    }
    ASSERT_EQ(b.num_edge, a.num_edge);
    for (int e = 0; e < a.num_edge; ++e) {
      EXPECT_EQ(b.edges[e].from, a.edges[e].from);
      EXPECT_EQ(b.edges[e].to, a.edges[e].to);
      EXPECT_EQ(b.edges[e].type, a.edges[e].type);
    }
    ASSERT_EQ(b.num_triangle, a.num_triangle);
    for (int t = 0; t < a.num_triangle; ++t) EXPECT_EQ(b.triangles[t]->type, a.triangles[t]->type);
  }
}

TEST(SampleBuilderTest, TrainingSamplesByCodeAreThoseOfTheFile) {
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("train.txt"), kText);
  GlobalDataSet read;
  ASSERT_TRUE(read.LoadData(dir.File("train.txt"), true));
  EXPECT_EQ(read.label_dict.keys, (std::vector<std::string>{"b", "c", "a"}));

  GlobalDataSet built;
  SampleBuilder::Dicts dicts;
  dicts.label = &built.label_dict;
  dicts.attrib = &built.attrib_dict;
  dicts.edge_type = &built.edge_type_dict;
  dicts.sort_first_labels = true;
  SampleBuilder builder(dicts, &built.samples);
  BuildByCode(&builder, true);
  built.CountFrom(built.label_dict, built.attrib_dict, built.edge_type_dict);
  ExpectSameSamples(read, built);
  EXPECT_EQ(built.num_edge_type, read.num_edge_type);
}

TEST(SampleBuilderTest, SamplesToPredictByCodeAreThoseOfTheFile) {
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("train.txt"), kText);
  GlobalDataSet trained;
  ASSERT_TRUE(trained.LoadData(dir.File("train.txt"), true));
  // A model that lacks the attribute z and the edge type near: both are
  // left out, and counted at each use.
  MappingDict attribs, types;
  attribs.GetId("y");
  attribs.GetId("x");
  types.GetId("far");
  GlobalDataSet read;
  SampleReader::Unseen unseen_read;
  ASSERT_TRUE(read.LoadPredictionData(dir.File("train.txt"), true, trained.label_dict, attribs, types, &unseen_read));

  GlobalDataSet built;
  SampleBuilder::Dicts dicts;
  dicts.fixed_label = &trained.label_dict;
  dicts.fixed_attrib = &attribs;
  dicts.fixed_edge_type = &types;
  dicts.strict_labels = true;
  SampleBuilder builder(dicts, &built.samples);
  BuildByCode(&builder, false);
  built.CountFrom(trained.label_dict, attribs, types);
  ExpectSameSamples(read, built);
  const SampleBuilder::Unseen unseen = builder.unseen();
  EXPECT_EQ(unseen.attributes, unseen_read.attributes);
  EXPECT_EQ(unseen.attribute_names, unseen_read.attribute_names);
  EXPECT_EQ(unseen.edges, unseen_read.edges);
  EXPECT_EQ(unseen.edge_type_names, unseen_read.edge_type_names);
  EXPECT_EQ(unseen.attributes, 2);

  // A label the model lacks is refused with strict labels.
  MappingDict two;
  two.GetId("b");
  SampleBuilder::Dicts strict = dicts;
  strict.fixed_label = &two;
  std::vector<DataSample*> samples;
  SampleBuilder refusing(strict, &samples);
  refusing.SetNames(SampleBuilder::Table::kLabel, {"a"});
  ASSERT_NE(refusing.AddNode(), nullptr);
  EXPECT_FALSE(refusing.SetLabelAt(false, 0));
  EXPECT_EQ(refusing.fault(), SampleBuilder::Fault::kUnknownLabel);
  EXPECT_EQ(refusing.error(), "label 'a' is not one of the model's labels");
}

TEST(SampleBuilderTest, UntoldTrainingLabelsTakeTheFirstIdAndAreListed) {
  GlobalDataSet built;
  SampleBuilder::Dicts dicts;
  dicts.label = &built.label_dict;
  dicts.attrib = &built.attrib_dict;
  dicts.edge_type = &built.edge_type_dict;
  dicts.sort_first_labels = true;
  SampleBuilder builder(dicts, &built.samples);
  for (int s = 0; s < 2; ++s) {
    ASSERT_NE(builder.AddNode(), nullptr);
    builder.SetUntoldLabel();
    ASSERT_NE(builder.AddNode(), nullptr);
    ASSERT_TRUE(builder.SetLabel(false, s == 0 ? "z" : "a"));
    ASSERT_NE(builder.AddNode(), nullptr);
    builder.SetUntoldLabel();
    if (s == 0) builder.SortFirstLabels();
    ASSERT_TRUE(builder.FinishSample());
  }
  builder.Finish();
  EXPECT_EQ(built.label_dict.keys, (std::vector<std::string>{"z", "a"}));
  EXPECT_EQ(builder.untold(), (std::vector<std::pair<int, int>>{{0, 0}, {0, 2}, {1, 0}, {1, 2}}));
  for (const DataSample* sample : built.samples) {
    EXPECT_EQ(sample->nodes[0]->label, 0);
    EXPECT_EQ(sample->nodes[0]->label_kind, 1);
  }
}

TEST(SampleBuilderTest, TheFirstFactorOutsideItsSampleIsNamedByItsTag) {
  std::vector<DataSample*> samples;
  MappingDict labels, attribs, types;
  SampleBuilder::Dicts dicts;
  dicts.label = &labels;
  dicts.attrib = &attribs;
  dicts.edge_type = &types;
  SampleBuilder builder(dicts, &samples);
  ASSERT_NE(builder.AddNode(), nullptr);
  ASSERT_TRUE(builder.SetLabel(false, "a"));
  builder.AddEdge(0, 0, 0, 10);
  builder.AddEdge(0, 5, 0, 11);   // outside once the sample has 3 nodes
  ASSERT_TRUE(builder.AddTriangle(0, 1, 2, 0, 12));
  builder.AddEdge(-1, 0, 0, 13);  // negative, but later than the edge at 11
  EXPECT_FALSE(builder.AddTriangle(0, 1, 2, 3, 14));
  EXPECT_EQ(builder.error(), "triangle kind 3 is not 0, 1 or 2");
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(builder.AddNode(), nullptr);
    ASSERT_TRUE(builder.SetLabel(true, "a"));
  }
  EXPECT_FALSE(builder.FinishSample());
  EXPECT_EQ(builder.fault(), SampleBuilder::Fault::kPosition);
  EXPECT_EQ(builder.factor_fault().tag, 11);
  EXPECT_EQ(builder.factor_fault().position, 5);
  EXPECT_EQ(builder.factor_fault().num_node, 3);
  EXPECT_TRUE(samples.empty());
}

}  // namespace
