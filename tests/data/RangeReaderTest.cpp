// A training file read in byte ranges and joined must give what one reading
// from start to end gives: the same samples node for node, the same ids,
// and for a file that does not read, no result (the one-pass reader then
// tells why). The oracle is the one-pass reader itself.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "data/GlobalDataSet.h"
#include "data/RangeReader.h"
#include "tests/TestUtil.h"

namespace {

struct Reading {
  bool read = false;
  std::string text;  // dictionaries and samples, in full
};

std::string Describe(const MappingDict& labels, const MappingDict& attribs, const MappingDict& types,
                     const std::vector<DataSample*>& samples) {
  std::ostringstream out;
  for (const MappingDict* dict : {&labels, &attribs, &types}) {
    for (const std::string& key : dict->keys) out << key << "=" << dict->GetIdConst(key) << " ";
    out << "\n";
  }
  for (const DataSample* sample : samples) {
    out << "sample " << sample->num_node << " " << sample->num_edge << " " << sample->num_triangle << "\n";
    for (size_t i = 0; i < sample->nodes.size(); ++i) {
      const DataNode& node = *sample->nodes[i];
      out << " node " << node.label_kind << " " << node.label;
      for (int k = 0; k < node.num_attrib; ++k) {
        out << " " << sample->AttribIds(node)[k] << ":" << sample->AttribValues(node)[k];
      }
      out << "\n";
    }
    for (const DataEdge& edge : sample->edges) out << " edge " << edge.from << " " << edge.to << " " << edge.type << "\n";
    for (const DataTriangle* t : sample->triangles) {
      out << " triangle " << t->first << " " << t->second << " " << t->third << " " << t->type << "\n";
    }
  }
  return out.str();
}

Reading OnePass(const std::string& path, const ReadLimits& limits) {
  GlobalDataSet set;
  testing::internal::CaptureStderr();
  Reading reading;
  reading.read = set.LoadData(path, true, limits);
  testing::internal::GetCapturedStderr();
  if (reading.read) reading.text = Describe(set.label_dict, set.attrib_dict, set.edge_type_dict, set.samples);
  return reading;
}

// The file cut at the given offsets (0 and its size included), each range
// read on its own, then joined.
Reading InRanges(const std::string& path, const ReadLimits& limits, const std::vector<long long>& cuts) {
  std::vector<RangeReader::Part> parts(cuts.size() - 1);
  bool read = true;
  for (size_t k = 0; k + 1 < cuts.size(); ++k) {
    read = RangeReader::ReadPart(path, true, limits, cuts[k], cuts[k + 1], &parts[k]) && read;
  }
  GlobalDataSet set;
  const RangeReader::Dicts dicts{&set.label_dict, &set.attrib_dict, &set.edge_type_dict};
  Reading reading;
  reading.read = read && RangeReader::Join(&parts, limits, 2, dicts, &set.samples);
  if (reading.read) reading.text = Describe(set.label_dict, set.attrib_dict, set.edge_type_dict, set.samples);
  return reading;
}

void ExpectSame(const Reading& whole, const Reading& ranges) {
  EXPECT_EQ(ranges.read, whole.read);
  EXPECT_EQ(ranges.text, whole.text);
}

struct Case {
  const char* what;
  std::string content;
  bool reads;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"one sample, no line end at the end", "+b a:1\n?a c:2\n#edge 0 1 t\n+c", true},
      {"first block sorted, later labels in order of first sight",
       "+b x:1\n?a y:1\n+c\n#edge 0 1\n\n+ab z:3\n?b\n#edge 1 0 u\n#edge 0 1\n#triangle 0 1 1 2\n", true},
      {"blank lines at start, in a row and at the end", "\n\n+q a:1\n\n\n\n+p b:2\n?q\n#edge 0 1 e\n\n\n", true},
      {"factor lines of a run without nodes join the next sample",
       "+a\n\n#edge 0 1 s\n#triangle 0 1 0\n\n\n+b a:1\n+a b:2\n\n+c\n", true},
      {"CRLF line ends, a lone CR separates",
       "+b a:0.5\r\n?a b:1e3\r\n#edge 1 0 t\r\n\r\n+c\r\n#color 0 0\r\n+b\r\n#edge 0 1\r\n", true},
      {"edges without a type name are type 0 wherever the first name is",
       "+a\n+b\n#edge 0 1\n\n+a\n+b\n#edge 1 0 v\n#edge 0 1\n#edge 0 1 w\n", true},
      {"a position names a later node", "#edge 0 2\n+a\n+a\n+b\n", true},
      {"empty file", "", true},
      {"blank lines only", "\n \n\t\n", true},
      {"bad kind character late", "+a\n\n+b\n\n+c x:1\n\n#bad\n", false},
      {"bad number early", "#edge 0 x\n+a\n+b\n\n+c\n\n+d\n", false},
      {"bad value", "+a\n+b\n\n+c w:\n", false},
      {"position outside its sample", "+a\n+b\n\n#edge 0 5\n+a\n+b\n\n+c\n", false},
      {"negative position", "+a\n+b\n+c\n+d\n#edge 0 -1\n", false},
      {"factor lines at the end belong to no sample", "+a\n+b\n\n#edge 0 1\n\n", false},
      {"triangle kind", "+a\n+b\n+c\n#triangle 0 1 2 3\n", false},
      {"sample too large across ranges", "+a\n+a\n+a\n+a\n+a\n", false},
      {"line too long", "+a\n+b 0123456789012345678901234567890123456789:1\n\n+c\n", false},
  };
  return cases;
}

ReadLimits SmallLimits() {
  ReadLimits limits;
  limits.max_line = 40;
  limits.max_nodes = 4;
  return limits;
}

TEST(RangeReaderTest, EveryCutOfATableOfFilesReadsAsTheWholeFile) {
  testutil::TempDir dir;
  const std::string path = dir.File("train.txt");
  const ReadLimits limits = SmallLimits();
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    testutil::WriteFile(path, c.content);
    const Reading whole = OnePass(path, limits);
    ASSERT_EQ(whole.read, c.reads);
    const auto size = static_cast<long long>(c.content.size());
    // One cut at every byte, and two cuts at every pair of bytes: ranges
    // that start inside a line, at a line start, on a blank line, empty.
    for (long long a = 0; a <= size; ++a) {
      SCOPED_TRACE("cut at " + std::to_string(a));
      ExpectSame(whole, InRanges(path, limits, {0, a, size}));
      for (long long b = a; b <= size; ++b) ExpectSame(whole, InRanges(path, limits, {0, a, b, size}));
    }
    // More ranges than lines.
    ExpectSame(whole, InRanges(path, limits, RangeReader::Cuts(size, static_cast<int>(size) + 3)));
  }
}

// The file a test of the whole road reads: filler samples of all kinds of
// lines, then the case, then more filler (when after), large enough for
// several ranges.
std::string Padded(const std::string& middle, bool after) {
  std::string filler;
  for (int s = 0; s < 5000; ++s) {
    filler += "+l" + std::to_string(s % 7) + " a" + std::to_string(s % 13) + ":0.5 b:1\n?l" +
              std::to_string(s % 5) + " c" + std::to_string(s % 11) + ":2\n#edge 0 1 t" + std::to_string(s % 3) +
              "\n#edge 1 0\n#triangle 0 1 1 " + std::to_string(s % 3) + "\n\n";
  }
  return filler + middle + (after ? "\n\n" + filler : "");
}

TEST(RangeReaderTest, ThreadsGiveTheOnePassReadersSamplesAndFirstError) {
  testutil::TempDir dir;
  const std::string path = dir.File("train.txt");
  const ReadLimits limits = SmallLimits();
  for (const Case& c : Cases()) {
    for (const bool after : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (after ? ", filler after" : ""));
      testutil::WriteFile(path, Padded(c.content, after));
      GlobalDataSet one;
      testing::internal::CaptureStderr();
      const bool read = one.LoadData(path, true, limits, 1);
      const std::string err = testing::internal::GetCapturedStderr();
      // Filler after the case gives its factor lines at the end a sample.
      if (!after) {
        EXPECT_EQ(read, c.reads);
      }
      EXPECT_EQ(err.empty(), read) << err;
      for (const int threads : {2, 3, 8, 64}) {
        GlobalDataSet many;
        testing::internal::CaptureStderr();
        EXPECT_EQ(many.LoadData(path, true, limits, threads), read);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), err);
        EXPECT_EQ(Describe(many.label_dict, many.attrib_dict, many.edge_type_dict, many.samples),
                  Describe(one.label_dict, one.attrib_dict, one.edge_type_dict, one.samples));
        EXPECT_EQ(many.num_label, one.num_label);
        EXPECT_EQ(many.num_attrib_type, one.num_attrib_type);
        EXPECT_EQ(many.num_edge_type, one.num_edge_type);
        if (!read) {
          EXPECT_TRUE(many.samples.empty());
        }
      }
      // A good file is read in ranges, not again from start to end.
      GlobalDataSet ranges;
      const RangeReader::Dicts dicts{&ranges.label_dict, &ranges.attrib_dict, &ranges.edge_type_dict};
      EXPECT_EQ(RangeReader::Read(path, true, limits, 8, dicts, &ranges.samples), read);
    }
  }
}

// Random files of every kind of line, good ones and some with a fault,
// read whole and in random ranges.
TEST(RangeReaderTest, RandomFilesInRandomRangesReadAsTheWholeFile) {
  testutil::TempDir dir;
  const std::string path = dir.File("train.txt");
  std::mt19937 random(7);
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const ReadLimits limits = SmallLimits();
  const std::vector<std::string> ends = {"\n", "\r\n"};
  int good = 0;
  for (int round = 0; round < 300; ++round) {
    std::string content;
    const int lines = pick(40);
    const std::string& end = ends[static_cast<size_t>(pick(2))];
    for (int l = 0; l < lines; ++l) {
      switch (pick(9)) {
        case 0: case 1: content += end; break;
        case 2: content += "#edge " + std::to_string(pick(4)) + " " + std::to_string(pick(4)) + end; break;
        case 3: content += "#edge 0 " + std::to_string(pick(3)) + " e" + std::to_string(pick(3)) + end; break;
        case 4: content += "#triangle 0 " + std::to_string(pick(3)) + " 1 " + std::to_string(pick(3)) + end; break;
        case 5: content += "#color 1 2" + end; break;
        default:
          content += std::string(pick(2) == 0 ? "+" : "?") + "n" + std::to_string(pick(6)) + " a" +
                     std::to_string(pick(9)) + ":" + std::to_string(pick(5)) + end;
      }
      if (pick(60) == 0) content += "%bad" + end;
    }
    if (pick(2) == 0 && !content.empty()) content.pop_back();  // no line end at the end
    testutil::WriteFile(path, content);
    const Reading whole = OnePass(path, limits);
    good += whole.read ? 1 : 0;
    const auto size = static_cast<long long>(content.size());
    std::vector<long long> cuts = {0};
    const int ranges = 1 + pick(9);
    for (int k = 1; k < ranges; ++k) cuts.push_back(size == 0 ? 0 : random() % static_cast<unsigned>(size + 1));
    cuts.push_back(size);
    std::sort(cuts.begin(), cuts.end());
    SCOPED_TRACE(content);
    ExpectSame(whole, InRanges(path, limits, cuts));
  }
  // Both kinds of file were met.
  EXPECT_GT(good, 30);
  EXPECT_LT(good, 270);
}

}  // namespace
