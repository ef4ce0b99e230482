// Dictionary files: loading, a save and reload round trip, and the loaded
// dictionary used as the fixed dictionaries of the test-file reader, whose
// ids then come straight from the file.
#include <cstddef>
#include <cstdint>

#include "data/GlobalDataSet.h"
#include "data/MappingDict.h"
#include "driver/Config.h"
#include "tests/fuzz/FuzzUtil.h"

namespace {

const char kTest[] = "+a x:1 y:2\n?b z:1\n+c\n#edge 0 1 x\n#edge 1 2 a\n#edge 2 0\n#triangle 0 1 2 1\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InScratchDir in_scratch;
  fuzz::WriteFile("test.txt", kTest);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InScratchDir in_scratch;
  fuzz::WriteFile("dict.txt", data, size);
  // Keys read from a file hold no white space, so this one cannot come back.
  const std::string stale = "stale key";
  MappingDict dict;
  dict.GetId(stale);
  if (!dict.LoadMappingDict("dict.txt")) {
    FUZZ_CHECK(dict.GetSize() == 1 && dict.GetIdConst(stale) == 0);
    return 0;
  }
  FUZZ_CHECK(dict.key_to_id.size() <= dict.keys.size() && dict.GetIdConst(stale) == -1);
  for (int i = 0; i < dict.GetSize(); ++i) {
    FUZZ_CHECK(!dict.GetKeyWithId(i).empty());
    FUZZ_CHECK(dict.key_to_id.count(dict.GetKeyWithId(i)) == 1);
  }

  // Saved ids are positions; the keys come back in the same order.
  FUZZ_CHECK(dict.SaveMappingDict("saved.txt"));
  MappingDict reloaded;
  FUZZ_CHECK(reloaded.LoadMappingDict("saved.txt"));
  FUZZ_CHECK(reloaded.keys == dict.keys);
  for (int i = 0; i < reloaded.GetSize(); ++i) {
    FUZZ_CHECK(reloaded.GetIdConst(reloaded.keys[i]) <= i);
  }

  Config config;
  GlobalDataSet test;
  if (test.LoadDataWithDict("test.txt", config.hasvalue, dict, dict, dict)) fuzz::CheckDataSet(test, true);
  return 0;
}
