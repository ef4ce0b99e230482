#include "graph/VariablePartitioner.h"

#include <algorithm>
#include <stdexcept>

// Contiguous runs of variable ids, each holding about the same number of
// factor positions (a variable's degree plus one, so that isolated
// variables weigh too).
std::vector<int32_t> PartitionVariables(const GraphTopology& topology, int num_parts) {
  if (num_parts < 1) throw std::invalid_argument("PartitionVariables: no parts");
  const int n = topology.variable_count();
  std::vector<int32_t> owners(n, 0);
  long long total = 0;
  for (int i = 0; i < n; ++i) total += topology.Degree(i) + 1;
  long long seen = 0;
  for (int i = 0; i < n; ++i) {
    // The part whose share of the weight this variable's first unit falls
    // in, one part on at most (a heavy variable skips none), and never so
    // late that the parts after it would go without a variable.
    int part = static_cast<int>(seen * num_parts / std::max(total, 1LL));
    const int previous = i > 0 ? owners[i - 1] : 0;
    part = std::min({part, num_parts - 1, previous + (i > 0 ? 1 : 0)});
    part = std::max(part, num_parts - (n - i));
    owners[i] = std::max(part, 0);
    seen += topology.Degree(i) + 1;
  }
  return owners;
}
