// The thin parts a worker sends process 0, as bytes: whatever arrives,
// TakeThin either refuses it or gives parts whose join leaves null only the
// slots of whole samples the workers hold, each with a cost, and samples
// the model may index unchecked, with a summary sized for the join's labels.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/GlobalDataSet.h"
#include "data/PartCodec.h"
#include "data/RangeReader.h"
#include "driver/ClusterRead.h"
#include "tests/fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  std::vector<RangeReader::Part> parts(4);
  std::vector<PartCodec::Thin> thin(4);
  size_t offset = 0;
  size_t taken = 0;
  while (taken < parts.size() && offset < size) {
    const size_t start = offset;
    if (!PartCodec::TakeThin(bytes, size, &offset, &parts[taken], &thin[taken])) {
      FUZZ_CHECK(offset == start);
      return 0;
    }
    const RangeReader::Part& part = parts[taken];
    FUZZ_CHECK(thin[taken].costs.size() == part.pieces.size());
    FUZZ_CHECK(thin[taken].summary.known.size() == static_cast<size_t>(part.labels.GetSize()));
    FUZZ_CHECK(thin[taken].summary.hidden.size() == static_cast<size_t>(part.labels.GetSize()));
    ++taken;
  }
  if (taken == 0) return 0;
  // Parts do not move: the ones not taken go from the end.
  while (parts.size() > taken) parts.pop_back();
  thin.resize(taken);
  GlobalDataSet set;
  ClusterRead::Joined joined;
  if (!set.JoinParts(&parts, {}, 2, &joined.record)) return 0;
  ClusterRead::Summarise(set, thin, &joined);
  FUZZ_CHECK(joined.summary.known.size() == static_cast<size_t>(set.num_label));
  FUZZ_CHECK(joined.costs.size() == set.samples.size());
  std::vector<DataSample*> held;
  for (size_t s = 0; s < set.samples.size(); ++s) {
    if (set.samples[s] != nullptr) {
      held.push_back(set.samples[s]);
      continue;
    }
    const RangeReader::Origin& origin = joined.record.origins[s];
    FUZZ_CHECK(origin.part >= 0 && origin.part < static_cast<int>(taken) && origin.piece > 0);
    FUZZ_CHECK(joined.costs[s] >= 0);
  }
  set.samples = held;
  fuzz::CheckDataSet(set, false);
  return 0;
}
