// A part of a partitioned graph as bytes from process 0: whatever arrives,
// Take either refuses it or gives a part that its server lays out and
// propagates without reading or writing outside its arrays.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graph/FactorFunction.h"
#include "graph/GraphPartCodec.h"
#include "graph/MessageExchange.h"
#include "graph/PartServer.h"
#include "tests/fuzz/FuzzUtil.h"

namespace {

class Constant final : public FactorFunction {
 public:
  double GetValue(int, int) override { return 1.5; }
  double GetValue(int, int, int) override { return 0.5; }
};

// The peers' letters are all zeros, and no change is larger than its own.
class Silent final : public MessageExchange {
 public:
  void Send(int, const double*, size_t) override {}
  void Receive(int, double* values, size_t count) override {
    for (size_t k = 0; k < count; ++k) values[k] = 0.25;
  }
  double LargestChange(double change) override { return change; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Constant pair, triple;
  static const std::vector<FactorFunction*> functions{&pair, &triple};
  GraphPartCodec::Frame frame;
  frame.part = 1;
  frame.num_parts = 3;
  frame.num_label = 3;
  frame.functions = &functions;
  size_t offset = 0;
  GraphPartition::Part part;
  if (!GraphPartCodec::Take(reinterpret_cast<const char*>(data), size, &offset, frame, &part)) {
    FUZZ_CHECK(offset == 0);
    return 0;
  }
  FUZZ_CHECK(offset <= size);
  FUZZ_CHECK(part.topology.label_count() == frame.num_label);
  PartServer server(std::move(part));
  Silent exchange;
  server.Serve({PropagationKind::kSumProduct, {2, 1e-9}, true, true}, &exchange);
  server.Serve({PropagationKind::kMaxProduct, {1, 1e-9}, false, false}, &exchange);
  return 0;
}
