#include "graph/VariablePartitioner.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "graph/LargeAllocation.h"

#ifdef LANTHIX_WITH_METIS
#include <metis.h>
#endif

namespace {

// Contiguous runs of variable ids, each holding about the same number of
// factor positions (a variable's degree plus one, so that isolated
// variables weigh too).
std::vector<int32_t> ContiguousRuns(const GraphTopology& topology, int num_parts) {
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

// Gives every empty part one variable of the part that has the most (the
// lowest such part), the one of least degree there (the lowest id among
// them), so that no part goes without work. Needs at least as many
// variables as parts.
void FillEmptyParts(const GraphTopology& topology, int num_parts, std::vector<int32_t>* owners) {
  std::vector<int> size(num_parts, 0);
  for (int32_t p : *owners) ++size[p];
  for (int empty = 0; empty < num_parts; ++empty) {
    if (size[empty] > 0) continue;
    const int from = static_cast<int>(std::max_element(size.begin(), size.end()) - size.begin());
    int chosen = -1;
    for (int i = 0; i < static_cast<int>(owners->size()); ++i) {
      if ((*owners)[i] != from) continue;
      if (chosen < 0 || topology.Degree(i) < topology.Degree(chosen)) chosen = i;
    }
    (*owners)[chosen] = empty;
    --size[from];
    ++size[empty];
  }
}

#ifdef LANTHIX_WITH_METIS

// Calls pair(a, b) once for each distinct pair of distinct variables of
// factor f: a triangle that holds one variable twice joins two variables
// once, not twice.
template <typename Pair>
void ForEachPair(const GraphTopology& topology, int f, const Pair& pair) {
  const int arity = topology.FactorArity(f);
  const int32_t* v = topology.FactorVariables(f);
  int32_t seen[3][2];
  int count = 0;
  for (int s = 0; s < arity; ++s) {
    for (int t = s + 1; t < arity; ++t) {
      const int32_t a = std::min(v[s], v[t]);
      const int32_t b = std::max(v[s], v[t]);
      if (a == b) continue;
      bool repeated = false;
      for (int k = 0; k < count; ++k) repeated = repeated || (seen[k][0] == a && seen[k][1] == b);
      if (repeated) continue;
      seen[count][0] = a;
      seen[count][1] = b;
      ++count;
      pair(a, b);
    }
  }
}

// The variables as the partitioner's graph, in compressed rows: an edge
// between two variables for every factor that holds both, its weight the
// number of such factors, and no loops.
struct PartitionerGraph {
  std::vector<idx_t> xadj;
  std::vector<idx_t> adjncy;
  std::vector<idx_t> adjwgt;
  std::vector<idx_t> vwgt;
};

// False where the graph is too large for the partitioner's indices.
bool BuildPartitionerGraph(const GraphTopology& topology, PartitionerGraph* g) {
  const int n = topology.variable_count();
  const int factors = topology.filled_factor_count();
  std::vector<int64_t> start(static_cast<size_t>(n) + 1, 0);
  for (int f = 0; f < factors; ++f) {
    ForEachPair(topology, f, [&](int32_t a, int32_t b) {
      ++start[a + 1];
      ++start[b + 1];
    });
  }
  for (int i = 0; i < n; ++i) start[i + 1] += start[i];
  const int64_t entries = start[n];
  constexpr int64_t kMaxIndex = std::numeric_limits<idx_t>::max();
  long long total_weight = 0;
  for (int i = 0; i < n; ++i) total_weight += topology.Degree(i) + 1;
  // Every factor adds one to the weight of each edge it makes, so the edge
  // weights sum to no more than the entries.
  if (entries > kMaxIndex || total_weight > kMaxIndex) return false;

  g->adjncy.resize(static_cast<size_t>(entries));
  std::vector<int64_t> fill(start.begin(), start.end() - 1);
  for (int f = 0; f < factors; ++f) {
    ForEachPair(topology, f, [&](int32_t a, int32_t b) {
      g->adjncy[fill[a]++] = b;
      g->adjncy[fill[b]++] = a;
    });
  }
  fill = {};
  // Merges each row's repeated neighbours into one weighted edge, the rows
  // packed to the front as they shrink.
  g->adjwgt.resize(static_cast<size_t>(entries));
  g->xadj.assign(static_cast<size_t>(n) + 1, 0);
  int64_t out = 0;
  for (int i = 0; i < n; ++i) {
    const auto first = g->adjncy.begin() + start[i];
    const auto last = g->adjncy.begin() + start[i + 1];
    std::sort(first, last);
    for (auto it = first; it != last; ++it) {
      if (out > g->xadj[i] && g->adjncy[out - 1] == *it) {
        ++g->adjwgt[out - 1];
        continue;
      }
      g->adjncy[out] = *it;
      g->adjwgt[out] = 1;
      ++out;
    }
    g->xadj[i + 1] = static_cast<idx_t>(out);
  }
  g->adjncy.resize(static_cast<size_t>(out));
  g->adjwgt.resize(static_cast<size_t>(out));
  g->adjncy.shrink_to_fit();
  g->adjwgt.shrink_to_fit();
  g->vwgt.resize(n);
  for (int i = 0; i < n; ++i) g->vwgt[i] = topology.Degree(i) + 1;
  return true;
}

// From this many variables the partitioner's freed pages go back to the
// system after each cut.
constexpr int kReleaseFrom = 100000;

// The partitioner's owners, or empty where it fails or the graph does not
// fit its indices. Needs more variables than parts, and parts > 1.
std::vector<int32_t> MetisParts(const GraphTopology& topology, int num_parts) {
  PartitionerGraph g;
  if (!BuildPartitionerGraph(topology, &g)) return {};
  // Without edges there is nothing to cut, and the partitioner may leave
  // parts empty.
  if (g.adjncy.empty()) return {};
  idx_t options[METIS_NOPTIONS];
  METIS_SetDefaultOptions(options);
  // A fixed seed: every process computes the same owners on its own.
  options[METIS_OPTION_SEED] = 1;
  options[METIS_OPTION_NUMBERING] = 0;
  // One refinement pass per level instead of ten: on social graphs the
  // later passes move few variables at great cost (at 1M variables they
  // took most of the seconds) for a cut a few thousandths lower.
  options[METIS_OPTION_NITER] = 1;
  idx_t nvtxs = topology.variable_count();
  idx_t ncon = 1;
  idx_t nparts = num_parts;
  idx_t objval = 0;
  std::vector<idx_t> part(nvtxs, 0);
  // Recursive bisection for every count: the k-way scheme stops coarsening
  // at tens of thousands of vertices and spends most of its time cutting
  // and refining that graph (social, 1M variables, 4 parts: 8 s and 15 s of
  // 27); bisection cuts about as few factors, into parts of equal weight,
  // in a third of the time.
  const int status = METIS_PartGraphRecursive(&nvtxs, &ncon, g.xadj.data(), g.adjncy.data(), g.vwgt.data(), nullptr,
                                              g.adjwgt.data(), &nparts, nullptr, nullptr, options, &objval,
                                              part.data());
  g = {};
  // The partitioner's working memory, several times its input, is taken
  // from the heap in blocks below the mapping threshold, whose pages the
  // heap would keep when freed: hundreds of megabytes resident on a large
  // graph until the end of the run. A small graph's are few, and giving
  // them back after each of many samples would cost more than they weigh.
  if (nvtxs >= kReleaseFrom) LargeAllocation::ReleaseFreePages();
  if (status != METIS_OK) return {};
  std::vector<int32_t> owners(nvtxs);
  for (idx_t i = 0; i < nvtxs; ++i) {
    if (part[i] < 0 || part[i] >= nparts) return {};
    owners[i] = static_cast<int32_t>(part[i]);
  }
  return owners;
}

#endif

}  // namespace

bool GraphPartitionerBuilt() {
#ifdef LANTHIX_WITH_METIS
  return true;
#else
  return false;
#endif
}

std::vector<int32_t> PartitionVariables(const GraphTopology& topology, int num_parts, PartitionMethod method) {
  if (num_parts < 1) throw std::invalid_argument("PartitionVariables: no parts");
  if (method == PartitionMethod::kContiguous || !GraphPartitionerBuilt()) return ContiguousRuns(topology, num_parts);
  if (num_parts == 1) return std::vector<int32_t>(topology.variable_count(), 0);
  // With no more variables than parts there is one way to keep every part
  // that can have a variable busy: one each.
  if (topology.variable_count() <= num_parts) return ContiguousRuns(topology, num_parts);
  if (!topology.has_factor_variables()) {
    throw std::invalid_argument("PartitionVariables: the factors' variables are released");
  }
  std::vector<int32_t> owners;
#ifdef LANTHIX_WITH_METIS
  owners = MetisParts(topology, num_parts);
#endif
  if (owners.empty()) return ContiguousRuns(topology, num_parts);
  FillEmptyParts(topology, num_parts, &owners);
  return owners;
}

std::vector<int32_t> PartitionVariables(const GraphTopology& topology, int num_parts) {
  return PartitionVariables(topology, num_parts, PartitionMethod::kMetis);
}

double CutFraction(const GraphTopology& topology, const std::vector<int32_t>& owners) {
  const int factors = topology.filled_factor_count();
  if (factors == 0) return 0.0;
  long long cut = 0;
  for (int f = 0; f < factors; ++f) {
    const int32_t* v = topology.FactorVariables(f);
    const int arity = topology.FactorArity(f);
    for (int t = 1; t < arity; ++t) {
      if (owners[v[t]] != owners[v[0]]) {
        ++cut;
        break;
      }
    }
  }
  return static_cast<double>(cut) / factors;
}
