/*
 * Checks that a model saved as text comes back unchanged, and that a damaged file is refused
 * without touching the model it was to be loaded into. One test saves an archive full of awkward
 * names and extreme doubles, loads it into a second archive, compares the two and saves again. The
 * other saves a small good file, cuts it into lines, rebuilds it with one defect at a time and
 * compares the message on stderr. Line numbers in that table depend on the exact layout of the
 * small archive's file, so a change to the format or to the small archive moves them.
 */
#include "model/ModelArchive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/TestUtil.h"

namespace {

// Two labels, one attribute, one unnamed edge type: 2 + 3 + 2 * 4 + 8 = 21 weights.
ModelArchive SmallArchive() {
  ModelArchive archive;
  archive.num_label = 2;
  archive.num_attrib_type = 1;
  // With a single edge type its name may be missing, so edge_type_dict stays empty and the file
  // says edge_type_names 0.
  archive.num_edge_type = 1;
  archive.label_dict.GetId("a");
  archive.label_dict.GetId("b");
  archive.attrib_dict.GetId("x");
  archive.weights.assign(21, 0.5);
  return archive;
}

TEST(ModelArchiveTest, NamesAndWeightsReadBackIdentical) {
  testutil::TempDir dir;
  ModelArchive archive;
  archive.num_label = 4;
  archive.num_attrib_type = 3;
  archive.num_edge_type = 2;
  archive.hasvalue = false;
  archive.nbpiter = 7;
  // The first four names become the labels and the other three the attributes, which matches
  // num_label and num_attrib_type above. The fourth name holds a literal backslash followed by
  // x41, which must not come back as the letter A. The name with a NUL needs its length of 8,
  // since a plain C string would end after "nul".
  for (const std::string& name : {std::string(""), std::string("two words"), std::string("tab\there"),
                                  std::string("\"quoted\" \\x41 back\\"), std::string("line\nfeed\r"),
                                  std::string("nul\0byte", 8), std::string("\x01\x7f\xc3\xa9")}) {
    (archive.label_dict.GetSize() < 4 ? archive.label_dict : archive.attrib_dict).GetId(name);
  }
  archive.edge_type_dict.GetId(" ");
  archive.edge_type_dict.GetId("");
  // One weight per label and attribute, then per edge type the 10 unordered pairs of 4 labels, two
  // triangle kinds with 20 unordered triples and one with all 64 ordered ones: 12 + 20 + 40 + 64 =
  // 136.
  const long long n = 4 * 3 + 2 * 10 + 2 * 20 + 64;
  // Sines fill the whole mantissa and the scale runs from 2^-20 to 2^19, so a writer that drops
  // digits is noticed.
  for (long long i = 0; i < n; ++i) archive.weights.push_back(std::ldexp(std::sin(i + 1.0), static_cast<int>(i % 40) - 20));
  // Negative zero equals zero under ==, which is why the comparison below looks at the sign bit as
  // well.
  archive.weights[0] = -0.0;
  archive.weights[1] = std::numeric_limits<double>::denorm_min();
  archive.weights[2] = std::numeric_limits<double>::max();
  archive.weights[3] = 0.1;
  ASSERT_TRUE(archive.Save(dir.File("m.txt")));
  // The model file must be alone in the directory: saving may leave no temporary file behind.
  EXPECT_EQ(testutil::ListDir(dir.path()), std::vector<std::string>{"m.txt"});

  ModelArchive loaded;
  ASSERT_TRUE(loaded.Load(dir.File("m.txt")));
  EXPECT_EQ(loaded.num_label, 4);
  EXPECT_EQ(loaded.num_attrib_type, 3);
  EXPECT_EQ(loaded.num_edge_type, 2);
  EXPECT_FALSE(loaded.hasvalue);
  EXPECT_EQ(loaded.nbpiter, 7);
  EXPECT_EQ(loaded.label_dict.keys, archive.label_dict.keys);
  EXPECT_EQ(loaded.attrib_dict.keys, archive.attrib_dict.keys);
  EXPECT_EQ(loaded.edge_type_dict.keys, archive.edge_type_dict.keys);
  // Looks the name up instead of reading keys, so the index from name to id must have been rebuilt
  // too.
  EXPECT_EQ(loaded.label_dict.GetIdConst("two words"), 1);
  // Stops the test on a mismatch, because the loop below indexes both vectors by the same i.
  ASSERT_EQ(loaded.weights.size(), archive.weights.size());
  for (size_t i = 0; i < archive.weights.size(); ++i) {
    EXPECT_EQ(std::signbit(loaded.weights[i]), std::signbit(archive.weights[i]));
    EXPECT_EQ(loaded.weights[i], archive.weights[i]) << i;
  }
  // Saved again, the file is the same byte for byte.
  ASSERT_TRUE(loaded.Save(dir.File("again.txt")));
  EXPECT_EQ(testutil::ReadFile(dir.File("again.txt")), testutil::ReadFile(dir.File("m.txt")));
}

// The text of SmallArchive's file with line `line` (from 1) replaced, or
// removed when replacement is null, and text appended.
struct BadFile {
  std::string name;
  int line;                 // 0: none replaced
  const char* replacement;  // null: the line is removed
  std::string append;       // added at the end
  // Starts with the number of the line at which loading gives up, counted in the damaged file.
  std::string message;      // after "PATH:"
};

TEST(ModelArchiveTest, EveryDefectIsAnErrorAndChangesNothing) {
  testutil::TempDir dir;
  ASSERT_TRUE(SmallArchive().Save(dir.File("good.txt")));
  const std::string good = testutil::ReadFile(dir.File("good.txt"));
  std::vector<std::string> lines;
  // Collects the text before each line feed, without the line feed itself.
  for (size_t start = 0, end; (end = good.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(good.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 9u + 2 + 1 + 21);
  ASSERT_EQ(lines[0], "lanthix-model 1");
  ASSERT_EQ(lines[9], "label 0 \"a\"");
  const std::vector<BadFile> cases = {
      {"wrong magic", 1, "lanthix-modle 1", "", "1: not a model file: the first line must be 'lanthix-model VERSION'"},
      {"old weight file", 1, "21", "", "1: not a model file: the first line must be 'lanthix-model VERSION'"},
      {"newer version", 1, "lanthix-model 3", "", "1: model file version 3 is newer than this program reads (2)"},
      {"missing size", 3, nullptr, "", "3: expected 'attributes N'"},
      {"negative size", 2, "labels -1", "", "2: the value of 'labels' must be an integer from 0 to 2147483647"},
      {"size with junk", 3, "attributes 1x", "", "3: the value of 'attributes' must be an integer from 0 to 2147483647"},
      {"names and types disagree", 5, "edge_type_names 2", "", "5: edge_type_names must be edge_types, or 0 with one edge type"},
      {"triangle kinds", 6, "triangle_kinds 2", "", "6: the value of 'triangle_kinds' must be an integer from 3 to 3"},
      {"weight count mismatch", 7, "weights 20", "", "7: the sizes lay out 21 weights, not 20"},
      {"too many labels", 2, "labels 5000", "", "6: these sizes need more weights than 32-bit ids can number"},
      {"hasvalue", 8, "hasvalue 2", "", "8: the value of 'hasvalue' must be an integer from 0 to 1"},
      {"label id out of order", 11, "label 2 \"b\"", "", "11: expected 'label 1 \"NAME\"'"},
      {"unquoted name", 10, "label 0 a", "", "10: a name must be quoted"},
      {"bad escape", 11, "label 1 \"b\\q\"", "", "11: bad escape '\\q' in a name"},
      {"short hex escape", 11, "label 1 \"\\x4\"", "", "11: bad escape '\\x' in a name"},
      {"lone backslash", 11, "label 1 \"b\\\"", "", "11: a name ends in a lone backslash"},
      {"bare quote", 11, "label 1 \"b\"c\"", "", "11: a quote inside a name must be escaped"},
      {"repeated name", 11, "label 1 \"a\"", "", "11: the label name \"a\" occurs twice"},
      {"missing attribute", 12, nullptr, "", "12: expected 'attribute 0 \"NAME\"'"},
      {"weight not a number", 15, "0.5x", "", "15: weight '0.5x' is not a number"},
      {"empty weight", 15, "", "", "15: weight '' is not a number"},
      {"infinite weight", 20, "inf", "", "20: weight 'inf' is not finite"},
      {"overflowing weight", 20, "1e999", "", "20: weight '1e999' is not finite"},
      {"nan weight", 33, "nan", "", "33: weight 'nan' is not finite"},
      {"one weight short", 33, nullptr, "", "33: the file ends where weight 21 of 21 should follow"},
      {"an extra line", 0, nullptr, "0.5\n", "34: the file goes on after its 21 weights"},
      {"cut inside the last line", 33, nullptr, "0.", "33: the last line is cut off (no line feed)"},
  };
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (static_cast<int>(i) + 1 == c.line) {
        if (c.replacement != nullptr) text += std::string(c.replacement) + "\n";
        continue;
      }
      text += lines[i] + "\n";
    }
    text += c.append;
    const std::string path = dir.File("bad.txt");
    testutil::WriteFile(path, text);
    ModelArchive archive = SmallArchive();
    // The file holds 0.5 here, so a load that stored weights before finding the defect would
    // overwrite the 9.0.
    archive.weights[0] = 9.0;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(archive.Load(path));
    // Compares all of stderr, so a second message for the same defect would fail as well.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), path + ":" + c.message + "\n");
    EXPECT_EQ(archive.weights[0], 9.0);
    EXPECT_EQ(archive.label_dict.GetSize(), 2);
  }
  // The unchanged file loads, also with CRLF line ends.
  ModelArchive archive;
  EXPECT_TRUE(archive.Load(dir.File("good.txt")));
  std::string crlf;
  for (const std::string& line : lines) crlf += line + "\r\n";
  testutil::WriteFile(dir.File("crlf.txt"), crlf);
  EXPECT_TRUE(archive.Load(dir.File("crlf.txt")));
  // The same archive has now been loaded twice. Equal keys show that the second load replaced the
  // names instead of adding to them, and that no carriage return got into a name.
  EXPECT_EQ(archive.label_dict.keys, SmallArchive().label_dict.keys);
}

}  // namespace
