// The parts of ranges coded for another process must come back as they
// went, piece for piece and key for key, so that their join is the one-pass
// reading; bytes that are cut short or name ids outside the part's
// dictionaries must be refused, never handed to the join.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "data/GlobalDataSet.h"
#include "data/PartCodec.h"
#include "data/RangeReader.h"
#include "tests/TestUtil.h"

namespace {

std::string Bits(double value) {
  unsigned long long bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return std::to_string(bits);
}

std::string DescribeSamples(const std::vector<DataSample*>& samples) {
  std::ostringstream out;
  for (const DataSample* sample : samples) {
    out << "sample " << sample->num_node << " " << sample->num_edge << " " << sample->num_triangle << " / "
        << sample->nodes.size() << " " << sample->edges.size() << " " << sample->triangles.size() << "\n";
    for (size_t i = 0; i < sample->nodes.size(); ++i) {
      const DataNode& node = *sample->nodes[i];
      out << " node " << static_cast<int>(node.label_kind) << " " << node.label;
      const std::vector<int> ids = testutil::AttribIds(*sample, static_cast<int>(i));
      const std::vector<double> values = testutil::AttribValues(*sample, static_cast<int>(i));
      for (size_t k = 0; k < ids.size(); ++k) out << " " << ids[k] << ":" << Bits(values[k]);
      out << "\n";
    }
    for (const DataEdge& e : sample->edges) out << " edge " << e.from << " " << e.to << " " << e.type << "\n";
    for (const DataTriangle* t : sample->triangles) {
      out << " triangle " << t->first << " " << t->second << " " << t->third << " " << t->type << "\n";
    }
  }
  return out.str();
}

std::string DescribeDicts(const MappingDict& labels, const MappingDict& attribs, const MappingDict& types) {
  std::ostringstream out;
  for (const MappingDict* dict : {&labels, &attribs, &types}) {
    for (const std::string& key : dict->keys) out << key << "=" << dict->GetIdConst(key) << " ";
    out << "\n";
  }
  return out.str();
}

std::string DescribePart(const RangeReader::Part& part) {
  return "cut " + std::to_string(part.cut) + " head " + std::to_string(part.head_labels) + "\n" +
         DescribeDicts(part.labels, part.attribs, part.edge_types) + DescribeSamples(part.pieces);
}

// Hidden and known nodes, labels first seen late, typed and untyped edges,
// triangles, a position naming a later node, values of unusual bits (a
// negative zero, a subnormal) and a name that only bytes tell apart.
const char kFile[] =
    "+b a:1\n?a c:-0\n#edge 0 1 t\n#triangle 0 1 0 2\n\n"
    "#edge 0 2\n+c x:4.9e-324 a:2.5\n?b\n+d\xc3\xa9 c:1e300\n#edge 1 2\n#edge 2 0 u\n\n"
    "+a\n\n?e y:3\n+b\n#triangle 0 1 1 1\n";

TEST(PartCodecTest, PartsOfEveryCutComeBackAndJoinAsTheOnePassReading) {
  testutil::TempDir dir;
  const std::string path = dir.File("train.txt");
  testutil::WriteFile(path, kFile);
  const long long size = static_cast<long long>(sizeof kFile - 1);
  GlobalDataSet whole;
  ASSERT_TRUE(whole.LoadData(path, true));
  const std::string expected = DescribeDicts(whole.label_dict, whole.attrib_dict, whole.edge_type_dict) +
                               DescribeSamples(whole.samples);
  // A cut at every byte and a second one after it, near and far: samples
  // cut across ranges, empty ranges, ranges inside a line.
  for (long long a = 0; a <= size; ++a) {
    for (long long b : {a, a + 1, a + 6, a + 23, size}) {
      if (b > size) continue;
      SCOPED_TRACE("cuts at " + std::to_string(a) + " and " + std::to_string(b));
      const std::vector<long long> cuts = {0, a, b, size};
      std::vector<RangeReader::Part> sent(3), taken(3);
      for (size_t k = 0; k < 3; ++k) {
        ASSERT_TRUE(RangeReader::ReadPart(path, true, {}, cuts[k], cuts[k + 1], &sent[k]));
      }
      std::vector<char> bytes;
      for (const RangeReader::Part& part : sent) PartCodec::Append(part, &bytes);
      size_t offset = 0;
      for (size_t k = 0; k < 3; ++k) {
        ASSERT_TRUE(PartCodec::Take(bytes.data(), bytes.size(), &offset, &taken[k]));
        EXPECT_EQ(DescribePart(taken[k]), DescribePart(sent[k]));
      }
      EXPECT_EQ(offset, bytes.size());
      GlobalDataSet joined;
      ASSERT_TRUE(joined.JoinParts(&taken, {}, 1));
      EXPECT_EQ(DescribeDicts(joined.label_dict, joined.attrib_dict, joined.edge_type_dict) +
                    DescribeSamples(joined.samples),
                expected);
      EXPECT_EQ(joined.num_label, whole.num_label);
      EXPECT_EQ(joined.num_attrib_type, whole.num_attrib_type);
      EXPECT_EQ(joined.num_edge_type, whole.num_edge_type);
    }
  }
}

TEST(PartCodecTest, BytesCutShortAreRefused) {
  testutil::TempDir dir;
  const std::string path = dir.File("train.txt");
  testutil::WriteFile(path, kFile);
  const long long size = static_cast<long long>(sizeof kFile - 1);
  RangeReader::Part part;
  ASSERT_TRUE(RangeReader::ReadPart(path, true, {}, 0, size / 2, &part));
  std::vector<char> bytes;
  PartCodec::Append(part, &bytes);
  for (size_t length = 0; length < bytes.size(); ++length) {
    // A copy of exactly length bytes, so that a read past it is caught.
    const std::vector<char> cut(bytes.begin(), bytes.begin() + static_cast<long>(length));
    RangeReader::Part taken;
    size_t offset = 0;
    EXPECT_FALSE(PartCodec::Take(cut.data(), cut.size(), &offset, &taken)) << length << " bytes";
    EXPECT_EQ(offset, 0u);
  }
}

// A part of one sample, one node of label "a" with attribute "x", an edge
// of type "t" and a triangle: damage applies one fault to it.
bool TakesDamaged(void (*damage)(RangeReader::Part*)) {
  RangeReader::Part part;
  part.cut = true;
  part.labels.GetId("a");
  part.attribs.GetId("x");
  part.edge_types.GetId("t");
  for (int k = 0; k < 3; ++k) {
    DataSample* piece = new DataSample();
    part.pieces.push_back(piece);
    if (k == 2) continue;
    piece->AddNode();
    piece->AddNode()->label_kind = 1;
    piece->AddAttribute(0, 0.5);
    piece->AddEdge({0, 1, 0});
    piece->triangles.push_back(new DataTriangle{0, 1, 0, 2});
    piece->RefreshCounts();
  }
  damage(&part);
  std::vector<char> bytes;
  PartCodec::Append(part, &bytes);
  RangeReader::Part taken;
  size_t offset = 0;
  return PartCodec::Take(bytes.data(), bytes.size(), &offset, &taken);
}

TEST(PartCodecTest, IdsOutsideThePartAndPiecesTheJoinCannotTakeAreRefused) {
  struct Case {
    const char* what;
    void (*damage)(RangeReader::Part*);
  };
  const std::vector<Case> cases = {
      {"a label outside the dictionary", [](RangeReader::Part* p) { p->pieces[0]->nodes[0]->label = 1; }},
      {"a negative label", [](RangeReader::Part* p) { p->pieces[1]->nodes[1]->label = -1; }},
      {"a kind other than known or hidden", [](RangeReader::Part* p) { p->pieces[0]->nodes[1]->label_kind = 2; }},
      {"an attribute outside the dictionary", [](RangeReader::Part* p) { p->pieces[0]->attrib_ids[0] = 1; }},
      {"an edge type outside the dictionary", [](RangeReader::Part* p) { p->pieces[0]->edges[0].type = 1; }},
      {"a value that is not finite", [](RangeReader::Part* p) { p->pieces[1]->attrib_values[0] = INFINITY; }},
      {"a whole sample in the middle whose counts are not its lengths",
       [](RangeReader::Part* p) { p->pieces[1]->num_edge = 2; }},
      {"a whole sample in the middle without nodes",
       [](RangeReader::Part* p) { p->pieces.insert(p->pieces.begin() + 1, new DataSample()); }},
      {"a triangle kind above 2", [](RangeReader::Part* p) { p->pieces[0]->triangles[0]->type = 3; }},
      {"labels before the cut beyond the dictionary", [](RangeReader::Part* p) { p->head_labels = 2; }},
      {"a key twice", [](RangeReader::Part* p) { p->attribs.keys.push_back("x"); }},
      {"a whole sample in the middle naming a node it lacks",
       [](RangeReader::Part* p) {
         p->pieces.insert(p->pieces.begin() + 1, new DataSample());
         p->pieces[1]->AddNode();
         p->pieces[1]->AddEdge({0, 1, 0});
       }},
      {"a part without a cut of several pieces", [](RangeReader::Part* p) { p->cut = false; }},
      {"a part with a cut of one piece",
       [](RangeReader::Part* p) {
         for (size_t k = 1; k < p->pieces.size(); ++k) delete p->pieces[k];
         p->pieces.resize(1);
       }},
  };
  ASSERT_TRUE(TakesDamaged([](RangeReader::Part*) {}));
  for (const Case& c : cases) EXPECT_FALSE(TakesDamaged(c.damage)) << c.what;
}

}  // namespace
