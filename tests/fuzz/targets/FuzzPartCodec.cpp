// The parts a worker sends process 0, as bytes: whatever arrives, Take
// either refuses it or gives parts that code back to the same bytes and
// that the join turns into samples the model may index unchecked.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/GlobalDataSet.h"
#include "data/PartCodec.h"
#include "data/RangeReader.h"
#include "tests/fuzz/FuzzUtil.h"

namespace {

// The parts at the start of bytes, at most four; 0 when some part there
// is refused (which leaves its offset where it was).
size_t TakeParts(const char* bytes, size_t size, std::vector<RangeReader::Part>* parts) {
  size_t offset = 0;
  size_t taken = 0;
  while (taken < parts->size() && offset < size) {
    const size_t start = offset;
    if (!PartCodec::Take(bytes, size, &offset, &(*parts)[taken])) {
      FUZZ_CHECK(offset == start);
      return 0;
    }
    std::vector<char> again;
    PartCodec::Append((*parts)[taken], &again);
    FUZZ_CHECK(again.size() == offset - start);
    FUZZ_CHECK(std::equal(again.begin(), again.end(), bytes + start));
    ++taken;
  }
  return taken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  std::vector<RangeReader::Part> probe(4);
  const size_t taken = TakeParts(bytes, size, &probe);
  if (taken == 0) return 0;
  std::vector<RangeReader::Part> parts(taken);
  FUZZ_CHECK(TakeParts(bytes, size, &parts) == taken);
  GlobalDataSet set;
  if (set.JoinParts(&parts, {}, 2)) fuzz::CheckDataSet(set, false);
  return 0;
}
