// The model file's record of how the model was trained (version 2): the
// score, the preset and cross-validation's choice, read back as written;
// a model with nothing to tell keeps the version-1 bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "model/ModelArchive.h"
#include "tests/TestUtil.h"

namespace {

// Leaves the score, preset and setting at their defaults, which is what lets Save write version 1.
ModelArchive Small() {
  ModelArchive archive;
  archive.num_label = 2;
  archive.num_attrib_type = 1;
  archive.num_edge_type = 1;
  archive.label_dict.GetId("a");
  archive.label_dict.GetId("b");
  archive.attrib_dict.GetId("x");
  archive.weights.assign(21, 0.25);
  return archive;
}

// The eight lines that follow the version line in both versions. They must agree with Small(),
// including hasvalue and nbpiter, which it leaves at their defaults. Being an array, sizeof gives
// its length plus one for the terminating NUL.
const char kHead[] = "labels 2\nattributes 1\nedge_types 1\nedge_type_names 0\ntriangle_kinds 3\nweights 21\n"
                     "hasvalue 1\nnbpiter 10\n";

TEST(ModelArchiveTrainingTest, WrittenAndReadBack) {
  testutil::TempDir dir;
  ASSERT_TRUE(Small().Save(dir.File("v1.txt")));
  // The version line "lanthix-model 1" with its line feed is 16 characters long, and the 1
  // subtracted is kHead's NUL.
  EXPECT_EQ(testutil::ReadFile(dir.File("v1.txt")).substr(0, 16 + sizeof kHead - 1),
            std::string("lanthix-model 1\n") + kHead);

  ModelArchive archive = Small();
  archive.score = ScoreBy::kMarginal;
  archive.preset = "accurate";
  archive.has_setting = true;
  // No double is exactly 0.1, so the file needs 17 significant digits, 0.10000000000000001, to
  // give back the same bits.
  archive.setting_l2node = 0.1;
  // Infinity is written as the word "off" and must be read back as infinity.
  archive.setting_l2edge = HUGE_VAL;
  archive.setting_homophily = -0.5;
  archive.setting_niter = 57;
  ASSERT_TRUE(archive.Save(dir.File("v2.txt")));
  const std::string text = testutil::ReadFile(dir.File("v2.txt"));
  const std::string head = std::string("lanthix-model 2\n") + kHead +
                           "score marginal\npreset accurate\n"
                           "setting l2node 0.10000000000000001 l2edge off edgeprior -0.5 niter 57\nlabel 0 \"a\"\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  ModelArchive loaded;
  ASSERT_TRUE(loaded.Load(dir.File("v2.txt")));
  EXPECT_EQ(loaded.score, ScoreBy::kMarginal);
  EXPECT_EQ(loaded.preset, "accurate");
  EXPECT_TRUE(loaded.has_setting);
  EXPECT_EQ(loaded.setting_l2node, 0.1);
  EXPECT_TRUE(std::isinf(loaded.setting_l2edge));
  EXPECT_EQ(loaded.setting_homophily, -0.5);
  EXPECT_EQ(loaded.setting_niter, 57);
  EXPECT_EQ(loaded.weights, archive.weights);

  // Version 1 reads as the defaults.
  ASSERT_TRUE(loaded.Load(dir.File("v1.txt")));
  EXPECT_EQ(loaded.score, ScoreBy::kMaxProduct);
  EXPECT_EQ(loaded.preset, "default");
  EXPECT_FALSE(loaded.has_setting);
}

TEST(ModelArchiveTrainingTest, BadTrainingLinesAreErrors) {
  testutil::TempDir dir;
  std::string weights;
  for (int i = 0; i < 21; ++i) weights += "0.25\n";
  // Two labels and one attribute, as kHead announces, so that the training lines are the sole
  // defect in the files below.
  const std::string names = "label 0 \"a\"\nlabel 1 \"b\"\nattribute 0 \"x\"\n";
  struct Case {
    const char* lines;
    const char* error;
  };
  const Case cases[] = {
      {"score max\npreset default\nsetting none\n", "10: expected 'score maxproduct' or 'score marginal'"},
      {"score marginal\npreset fast\nsetting none\n", "11: expected 'preset default' or 'preset accurate'"},
      {"score marginal\npreset default\nsetting l2node 1 l2edge 1 edgeprior 0\n",
       "12: expected 'setting none' or 'setting l2node C l2edge C|off edgeprior M niter N'"},
      {"score marginal\npreset default\nsetting l2node -1 l2edge 1 edgeprior 0 niter 5\n",
       "12: expected 'setting none' or 'setting l2node C l2edge C|off edgeprior M niter N'"},
      {"score marginal\npreset default\nsetting l2node 1 l2edge inf edgeprior 0 niter 5\n",
       "12: expected 'setting none' or 'setting l2node C l2edge C|off edgeprior M niter N'"},
      {"score marginal\npreset default\nsetting l2node 1 l2edge 1 edgeprior 0 niter 0\n",
       "12: expected 'setting none' or 'setting l2node C l2edge C|off edgeprior M niter N'"},
      {"score marginal\npreset default\n", "12: expected 'setting none' or 'setting l2node C l2edge C|off edgeprior M niter N'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    testutil::WriteFile(dir.File("m.txt"), std::string("lanthix-model 2\n") + kHead + c.lines + names + weights);
    ModelArchive archive = Small();
    // The file says nbpiter 10, which is read before the bad line; a 3 afterwards shows that the
    // failed load stored nothing of the header.
    archive.nbpiter = 3;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(archive.Load(dir.File("m.txt")));
    const std::string err = testing::internal::GetCapturedStderr();
    // Searches for the text because the message also carries the path in front.
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
    EXPECT_EQ(archive.nbpiter, 3);
  }
  // The same text with well-formed training lines must load, which ties the failures above to
  // those lines. It also shows that version 2 may spell out the defaults.
  testutil::WriteFile(dir.File("m.txt"), std::string("lanthix-model 2\n") + kHead +
                                             "score maxproduct\npreset default\nsetting none\n" + names + weights);
  ModelArchive archive;
  EXPECT_TRUE(archive.Load(dir.File("m.txt")));
}

}  // namespace
