/*
 * Checks a dictionary that numbers strings in order of first sight, both in memory and through its
 * text file. GetId adds a key it does not know, while GetIdConst only looks up and answers -1. The
 * file holds keys and ids in turn, and loading keeps the ids written there, so after a load an id
 * need not be the key's position. The failure tests compare the message on stderr and check what
 * is left in the dictionary or on disk.
 */
#include "data/MappingDict.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/TestUtil.h"

namespace {

TEST(MappingDictTest, GrowsAndLooksUp) {
  MappingDict dict;
  EXPECT_EQ(dict.GetId("b"), 0);
  EXPECT_EQ(dict.GetId("a"), 1);
  EXPECT_EQ(dict.GetId("b"), 0);
  EXPECT_EQ(dict.GetSize(), 2);
  EXPECT_EQ(dict.GetKeyWithId(1), "a");
  EXPECT_EQ(dict.GetIdConst("zz"), -1);
  // Neither the repeated b nor the lookup of zz added an entry.
  EXPECT_EQ(dict.GetSize(), 2);
  // An id out of range gives an empty string, not an error; since the empty string can be a key
  // too, the result alone does not tell the two apart.
  EXPECT_EQ(dict.GetKeyWithId(-1), "");
  EXPECT_EQ(dict.GetKeyWithId(2), "");
  EXPECT_EQ(dict.GetId(""), 2);  // the empty string is a key like any other
}

TEST(MappingDictTest, SaveLoadRoundTrip) {
  testutil::TempDir dir;
  MappingDict dict;
  const std::string long_key(70000, 'k');  // far beyond any fixed buffer
  // The keys are not in sorted order, so the saved text shows that entries are written by id.
  for (const char* key : {"zeta", "alpha", "B", "mid"}) dict.GetId(key);
  dict.GetId(long_key);
  const std::string path = dir.File("dict.txt");
  ASSERT_TRUE(dict.SaveMappingDict(path));
  // The first four lines take 7, 8, 4 and 6 bytes, 25 together; the long key's line is left out
  // here and checked after loading.
  EXPECT_EQ(testutil::ReadFile(path).substr(0, 25), "zeta 0\nalpha 1\nB 2\nmid 3\n");

  MappingDict loaded;
  // Loading replaces the contents instead of adding to them, so this key has to be gone
  // afterwards.
  loaded.GetId("stale");
  ASSERT_TRUE(loaded.LoadMappingDict(path));
  EXPECT_EQ(loaded.GetSize(), dict.GetSize());
  EXPECT_EQ(loaded.GetIdConst("stale"), -1);
  EXPECT_EQ(loaded.GetIdConst(long_key), 4);
  for (int i = 0; i < dict.GetSize(); ++i) {
    EXPECT_EQ(loaded.GetIdConst(dict.GetKeyWithId(i)), i);
    EXPECT_EQ(loaded.GetKeyWithId(i), dict.GetKeyWithId(i));
  }
}

TEST(MappingDictTest, LoadKeepsFileIdsAndFirstOccurrence) {
  testutil::TempDir dir;
  const std::string path = dir.File("dict.txt");
  testutil::WriteFile(path, "  a 7\n\tb\t3\nc 12x 5\na 9\n");
  MappingDict dict;
  ASSERT_TRUE(dict.LoadMappingDict(path));
  // "12x": the id is 12 and "x" starts the next entry.
  EXPECT_EQ(dict.GetSize(), 5);
  // The entries read are a 7, b 3, c 12, x 5 and a 9. The second a counts towards the size of 5,
  // but the lookup keeps the first id.
  EXPECT_EQ(dict.GetIdConst("a"), 7);
  EXPECT_EQ(dict.GetIdConst("b"), 3);
  EXPECT_EQ(dict.GetIdConst("c"), 12);
  EXPECT_EQ(dict.GetIdConst("x"), 5);
  EXPECT_EQ(dict.GetKeyWithId(1), "b");  // by line position, not by id
  EXPECT_EQ(dict.GetId("new"), 5);       // next id is the number of entries
}

TEST(MappingDictTest, FailedLoadLeavesDictionaryUnchangedAndSaysWhy) {
  testutil::TempDir dir;
  const std::string bad = dir.File("bad.txt");
  // A directory is the path of the last case, where the message is about reading, not opening.
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
  struct Case {
    std::string content;  // written to bad.txt
    std::string path;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a 0\nb\n", bad, bad + ":2: expected an integer id after the key\n"},
      {"a 0\n\n\nb c\n", bad, bad + ":4: expected an integer id after the key\n"},
      {"a x\n", bad, bad + ":1: expected an integer id after the key\n"},
      {"", dir.File("missing.txt"), dir.File("missing.txt") + ": cannot open: No such file or directory\n"},
      {"", dir.File("sub"), dir.File("sub") + ": cannot read: Is a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content + c.path);
    testutil::WriteFile(bad, c.content);
    MappingDict dict;
    dict.GetId("kept");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(dict.LoadMappingDict(c.path));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    // In the first two cases "a 0" was read before the fault; a size of 1 with kept still at 0
    // shows that none of it reached the dictionary.
    EXPECT_EQ(dict.GetSize(), 1);
    EXPECT_EQ(dict.GetIdConst("kept"), 0);
  }
}

TEST(MappingDictTest, SaveFailureIsReportedAndLeavesNoFile) {
  testutil::TempDir dir;
  MappingDict dict;
  dict.GetId("a");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(dict.SaveMappingDict("/nonexistent-dir/dict.txt"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "/nonexistent-dir/dict.txt: cannot write: No such file or directory\n");
  // The content is written, then the rename over a directory fails.
  ASSERT_EQ(mkdir(dir.File("dict.txt").c_str(), 0755), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(dict.SaveMappingDict(dir.File("dict.txt")));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), dir.File("dict.txt") + ": cannot write: Is a directory\n");
  // Only the directory made above may be listed; a temporary file left by the failed save would
  // show up beside it.
  EXPECT_EQ(testutil::ListDir(dir.path()), std::vector<std::string>{"dict.txt"});
}

}  // namespace
