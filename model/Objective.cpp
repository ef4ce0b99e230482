#include "model/Objective.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <thread>

namespace {

// The tables of a walk are fetched this many doubles at a time (a factor's
// table at most): the graph can then compute them on several threads, and
// the walk adds them up in factor order as before.
const size_t kChunkDoubles = size_t{1} << 19;

// The walks by node id fetch the marginal of the node this many ahead: the
// graph keeps the marginals in its own order, and on a large sample each
// one read afresh is a cache miss.
const int kFetchAhead = 16;

// Room for the largest factor table of the sample.
size_t TableRoom(const DataSample& sample, int L) {
  const size_t pair = static_cast<size_t>(L) * L;
  return sample.num_triangle > 0 ? pair * L : pair;
}

// Adds -p ln p to h for the entries above 1e-10.
void AddEntropy(const double* p, int n, double* h) {
  for (int i = 0; i < n; ++i) {
    if (p[i] > 1e-10) *h -= p[i] * std::log(p[i]);
  }
}

// The terms of the n entries p of one factor's table, whose weights lie at
// block + offset[j] (the gradient's slots at the same ids): the gradient
// gets sign * p, z gets weight * p, entry by entry.
template <bool kCounts, bool kLogZ>
double AddTableTerms(const double* p, int n, const int* offset, double* gradient_block,
                     const double* weight_block, double sign, double z) {
  for (int j = 0; j < n; ++j) {
    if (kCounts) gradient_block[offset[j]] += sign * p[j];
    if (kLogZ) z += weight_block[offset[j]] * p[j];
  }
  return z;
}

// AddTableTerms of count edges in a row, of two labels and one type, their
// tables stride apart from p: the three gradient slots of the type (the
// entries (0, 1) and (1, 0) share one) are held in registers for the run,
// and each gets the same additions in the same order.
template <bool kCounts, bool kLogZ>
double AddPairRun(const double* p, size_t stride, int count, const int* offset, double* gradient_block,
                  const double* weight_block, double sign, double z) {
  const int o0 = offset[0], o1 = offset[1], o3 = offset[3];
  double g0 = kCounts ? gradient_block[o0] : 0.0;
  double g1 = kCounts ? gradient_block[o1] : 0.0;
  double g3 = kCounts ? gradient_block[o3] : 0.0;
  const double w0 = weight_block[o0], w1 = weight_block[o1], w3 = weight_block[o3];
  for (int k = 0; k < count; ++k, p += stride) {
    if (kCounts) {
      g0 += sign * p[0];
      g1 += sign * p[1];
      g1 += sign * p[2];
      g3 += sign * p[3];
    }
    if (kLogZ) {
      z += w0 * p[0];
      z += w1 * p[1];
      z += w1 * p[2];
      z += w3 * p[3];
    }
  }
  if (kCounts) {
    gradient_block[o0] = g0;
    gradient_block[o1] = g1;
    gradient_block[o3] = g3;
  }
  return z;
}

// Whether an edge's two-label offsets are those AddPairRun holds: the
// entries (0, 1) and (1, 0) on one weight, the other two apart.
bool PairRunFits(const int* offset) {
  return offset[1] == offset[2] && offset[0] != offset[1] && offset[3] != offset[1] && offset[0] != offset[3];
}

}  // namespace

template <bool kCounts, bool kLogZ>
double Objective::WalkNodes(const DataSample& sample, const FactorGraph& graph, double* gradient,
                            double sign) const {
  const int L = layout_.num_label;
  const int A = layout_.num_attrib_type;
  double z = 0.0;
  for (int i = 0; i < sample.num_node; ++i) {
    if (i + kFetchAhead < sample.num_node) graph.FetchMarginal(i + kFetchAhead);
    const DataNode* node = sample.nodes[i];
    const double* marginal = graph.Marginal(i);
    const DataSample::IdView ids = sample.Ids(*node);
    const DataSample::ValueView values = sample.Values(*node);
    const int count = node->num_attrib;
    for (int y = 0; y < L; ++y) {
      double* slots = kCounts ? gradient + y * A : nullptr;
      const double* w = weights_ + y * A;
      const double m = marginal[y];
      for (int k = 0; k < count; ++k) {
        if (kCounts) slots[ids[k]] += sign * (values[k] * m);
        if (kLogZ) z += w[ids[k]] * values[k] * m;
      }
    }
  }
  return z;
}

template <bool kCounts, bool kLogZ>
double Objective::WalkFactors(const DataSample& sample, const FactorGraph& graph, int num_factor,
                              double* gradient, double sign, double z) const {
  const int L = layout_.num_label;
  const size_t stride = TableRoom(sample, L);
  const bool runs = L == 2 && stride <= kChunkDoubles && PairRunFits(layout_.edge_param_offset.data());
  for (int f = 0; f < num_factor; ++f) {
    const double* p = TableOf(graph, f, num_factor, stride, kLogZ);
    if (runs && graph.FactorArity(f) == 2) {
      // The edges after it in the chunk, as long as they are of its type:
      // in a plain graph each edge type has a function of its own.
      const int function = graph.FactorFunctionIndex(f);
      const int end = std::min(num_factor, chunk_first_ + chunk_count_);
      int last = f;
      while (last + 1 < end && graph.FactorArity(last + 1) == 2 && graph.FactorFunctionIndex(last + 1) == function) {
        ++last;
      }
      const int block = layout_.EdgeBlock(edge_types_[function]);
      z = AddPairRun<kCounts, kLogZ>(p, stride, last - f + 1, layout_.edge_param_offset.data(),
                                     kCounts ? gradient + block : nullptr, weights_ + block, sign, z);
      f = last;
      continue;
    }
    if (graph.FactorArity(f) == 2) {
      const int block = layout_.EdgeBlock(edge_types_[graph.FactorFunctionIndex(f)]);
      for (int a = 0; a < L; ++a) {
        z = AddTableTerms<kCounts, kLogZ>(p + a * L, L, layout_.edge_param_offset.data() + a * L,
                                          kCounts ? gradient + block : nullptr, weights_ + block, sign, z);
      }
    } else {
      const int kind = sample.triangles[f - sample.num_edge]->type;
      const int block = layout_.TriangleBlock(kind);
      for (int a = 0; a < L; ++a) {
        const int* slab = TriangleSlab(kind, a * L * L);
        for (int b = 0; b < L; ++b) {
          z = AddTableTerms<kCounts, kLogZ>(p + (a * L + b) * L, L, slab + b * L, kCounts ? gradient + block : nullptr,
                                            weights_ + block, sign, z);
        }
      }
    }
  }
  return z;
}

const int* Objective::TriangleSlab(int kind, int first) const {
  const int cells = layout_.num_label * layout_.num_label;
  if (triangle_slab_.size() < static_cast<size_t>(cells)) triangle_slab_.resize(cells);
  layout_.triangle_codes[kind].Fill(first, cells, triangle_slab_.data());
  return triangle_slab_.data();
}

double Objective::AddEntropyTerms(const DataSample& sample, const FactorGraph& graph, int num_factor,
                                  double z) const {
  const int L = layout_.num_label;
  z = AddFactorEntropies(graph, num_factor, TableRoom(sample, L), z);
  // The factors' tables are done with: the nodes' chunk takes their room.
  std::vector<double>().swap(tables_);
  std::vector<double>().swap(chunk_entropy_);
  chunk_count_ = 0;
  entropies_noted_ = false;
  // The nodes' entropies a chunk at a time, each on its own (on the team of
  // a shared graph), then counted in node order. The chunks are as large
  // as the tables': each costs a start of the team, which waits for its
  // slowest member even when there is nothing left for it to do.
  const int chunk = static_cast<int>(std::min<size_t>(sample.num_node, kChunkDoubles));
  node_entropy_.resize(chunk);
  for (int first = 0; first < sample.num_node; first += chunk) {
    const int count = std::min(chunk, sample.num_node - first);
    graph.VisitMarginals(first, count, [this, first, L](int i, const double* p) {
      double h = 0.0;
      AddEntropy(p, L, &h);
      node_entropy_[i - first] = h;
    });
    for (int k = 0; k < count; ++k) z -= (graph.Degree(first + k) - 1) * node_entropy_[k];
  }
  return z;
}

const double* Objective::TableOf(const FactorGraph& graph, int f, int num_factor, size_t stride,
                                 bool entropy) const {
  // Tables this large come one at a time, as the graph keeps them.
  if (stride > kChunkDoubles) return graph.FactorMarginal(f);
  if (f < chunk_first_ || f >= chunk_first_ + chunk_count_) {
    chunk_first_ = f;
    chunk_count_ = ChunkCount(f, num_factor, stride);
    // When one chunk holds every table of the walk, their entropies are
    // taken with them, for AddFactorEntropies.
    entropies_noted_ = entropy && f == 0 && chunk_count_ == num_factor;
    if (entropies_noted_) {
      NoteEntropies(graph, 0, chunk_count_, stride);
    } else {
      graph.FactorMarginals(f, chunk_count_, stride, tables_.data());
    }
  }
  return tables_.data() + static_cast<size_t>(f - chunk_first_) * stride;
}

void Objective::NoteEntropies(const FactorGraph& graph, int first, int count, size_t stride) const {
  const int L = layout_.num_label;
  auto cells = [&graph, L](int g) { return graph.FactorArity(g) == 2 ? L * L : L * L * L; };
  chunk_entropy_.assign(count, 0.0);
  // Each entropy lands in its factor's place, from its table alone, so the
  // order in which the team works on them does not matter.
  auto note = [this, first, &cells](int g, const double* p) {
    double h = 0.0;
    AddEntropy(p, cells(g), &h);
    chunk_entropy_[g - first] = h;
  };
  graph.FactorMarginals(first, count, stride, tables_.data(), note);
}

int Objective::ChunkCount(int f, int num_factor, size_t stride) const {
  const int count = static_cast<int>(std::min<size_t>(num_factor - f, kChunkDoubles / stride));
  if (tables_.size() < count * stride) tables_.resize(count * stride);
  return count;
}

// The factors' entropies are added once the energy is in. Unless the
// energy walk took them all with its one chunk, each factor's table is
// asked of the graph again, which computes it when asked, a chunk at a
// time, rather than keeping an entropy per factor of a large graph from the
// energy walk. A factor never filled adds 0, as its entropy.
double Objective::AddFactorEntropies(const FactorGraph& graph, int num_factor, size_t stride, double z) const {
  const int L = layout_.num_label;
  auto cells = [&graph, L](int g) { return graph.FactorArity(g) == 2 ? L * L : L * L * L; };
  if (entropies_noted_ && chunk_first_ == 0 && chunk_count_ == num_factor) {
    for (int k = 0; k < num_factor; ++k) z += chunk_entropy_[k];
    return z;
  }
  chunk_count_ = 0;  // the tables below take the room of the energy walk's
  if (stride > kChunkDoubles) {
    for (int f = 0; f < num_factor; ++f) {
      const double* p = graph.FactorMarginal(f);
      double h = 0.0;
      if (p != nullptr) AddEntropy(p, cells(f), &h);
      z += h;
    }
    return z;
  }
  for (int first = 0; first < num_factor;) {
    const int count = ChunkCount(first, num_factor, stride);
    NoteEntropies(graph, first, count, stride);
    for (int k = 0; k < count; ++k) z += chunk_entropy_[k];
    first += count;
  }
  return z;
}

template <bool kCounts, bool kLogZ>
double Objective::WalkMarginals(const DataSample& sample, const FactorPlan& plan, const FactorGraph& graph,
                                double* gradient, double sign, bool with_triangles) const {
  // The graph is built with the triangles; without them, its first factors,
  // the edges, count alone.
  const int num_factor = with_triangles ? graph.factor_count() : plan.num_edge_factors();
  chunk_count_ = 0;  // the tables of an earlier walk are gone
  entropies_noted_ = false;
  double z = WalkNodes<kCounts, kLogZ>(sample, graph, gradient, sign);
  if (plan.plain()) {
    edge_types_ = potentials_.EdgeTypesOf(graph);
    z = WalkFactors<kCounts, kLogZ>(sample, graph, num_factor, gradient, sign, z);
  } else {
    z = WalkUnaries<kCounts, kLogZ>(sample, graph, plan, with_triangles, gradient, sign, z);
    z = WalkPlannedFactors<kCounts, kLogZ>(sample, graph, plan, num_factor, gradient, sign, z);
  }
  return kLogZ ? AddEntropyTerms(sample, graph, num_factor, z) : z;
}

// The factors folded into node potentials: energy and counts under their
// node's marginal. A unary factor's entropy is its node's, which the Bethe
// estimate counts with the node already.
template <bool kCounts, bool kLogZ>
double Objective::WalkUnaries(const DataSample& sample, const FactorGraph& graph, const FactorPlan& plan,
                              bool with_triangles, double* gradient, double sign, double z) const {
  const int L = layout_.num_label;
  for (const FactorPlan::Factor& factor : plan.unaries()) {
    if (!with_triangles && !factor.edge) continue;
    const DataEdge* e = factor.edge ? &sample.edges[factor.index] : nullptr;
    const DataTriangle* t = factor.edge ? nullptr : sample.triangles[factor.index];
    const double* m = graph.Marginal(e != nullptr ? e->from : t->first);
    for (int y = 0; y < L; ++y) {
      const int id = e != nullptr ? layout_.GetEdgeParameterId(e->type, y, y)
                                  : layout_.GetTriangleParameterId(t->type, y, y, y);
      if (kCounts) gradient[id] += sign * m[y];
      if (kLogZ) z += weights_[id] * m[y];
    }
  }
  return z;
}

template <bool kCounts, bool kLogZ>
double Objective::WalkPlannedFactors(const DataSample& sample, const FactorGraph& graph, const FactorPlan& plan,
                                     int num_factor, double* gradient, double sign, double z) const {
  const int L = layout_.num_label;
  const size_t stride = TableRoom(sample, L);
  for (int f = 0; f < num_factor; ++f) {
    const FactorPlan::Factor& factor = plan.factors()[f];
    const double* p = TableOf(graph, f, num_factor, stride, kLogZ);
    int block = 0;
    const int* offset = nullptr;  // a listed map; null: a triangle's, a slab at a time
    int kind = 0;
    int cells = L * L;
    if (factor.edge) {
      block = layout_.EdgeBlock(sample.edges[factor.index].type);
      offset = layout_.edge_param_offset.data();
    } else {
      kind = sample.triangles[factor.index]->type;
      block = layout_.TriangleBlock(kind);
      if (factor.shape == FactorPlan::kAsIs) {
        cells = L * L * L;
      } else {
        offset = layout_.reduced_triangle_offset[kind][factor.shape - FactorPlan::kFirstTwo].data();
      }
    }
    const int* slab = nullptr;
    for (int row = 0; row < cells; row += L) {
      if (offset == nullptr && row % (L * L) == 0) slab = TriangleSlab(kind, row);
      const int* row_offset = offset != nullptr ? offset + row : slab + row % (L * L);
      z = AddTableTerms<kCounts, kLogZ>(p + row, L, row_offset, kCounts ? gradient + block : nullptr,
                                        weights_ + block, sign, z);
    }
  }
  return z;
}

template <typename Visit>
void Objective::ForEachEdge(const DataSample& sample, const FactorPlan& plan, const FactorGraph& graph,
                            const int* labels, const Visit& visit, bool shared) const {
  if (!plan.plain()) {
    for (const DataEdge& edge : sample.edges) visit(labels[edge.from], labels[edge.to], edge.type);
    return;
  }
  // Its own copy of the types: the walks may be under way beside it.
  const std::vector<int> types = potentials_.EdgeTypesOf(graph);
  graph.ForEachEdgeLabels(
      plan.num_edge_factors(), labels,
      [&](int f, int label_a, int label_b) { visit(label_a, label_b, types[graph.FactorFunctionIndex(f)]); },
      shared);
}

double Objective::LabelScore(const DataSample& sample, const FactorPlan& plan, const FactorGraph& graph,
                             bool with_triangles, bool shared) {
  // The edges and triangles read their nodes' labels from one small array:
  // on a large sample, reaching each node object afresh costs a cache miss
  // per end.
  sample_labels_.resize(sample.nodes.size());
  double score = 0.0;
  for (size_t i = 0; i < sample.nodes.size(); ++i) {
    const DataNode* node = sample.nodes[i];
    sample_labels_[i] = node->label;
    const DataSample::IdView ids = sample.Ids(*node);
    const DataSample::ValueView values = sample.Values(*node);
    for (int k = 0; k < node->num_attrib; ++k) {
      score += weights_[layout_.GetAttribParameterId(node->label, ids[k])] * values[k];
    }
  }
  const int* labels = sample_labels_.data();
  // The edges add to a copy that the walk alone sees, so that the nodes'
  // sum above stays in a register rather than in memory.
  double edge_score = score;
  ForEachEdge(
      sample, plan, graph, labels,
      [&](int label_a, int label_b, int type) {
        edge_score += weights_[layout_.GetEdgeParameterId(type, label_a, label_b)];
      },
      shared);
  score = edge_score;
  if (!with_triangles) return score;
  for (const DataTriangle* t : sample.triangles) {
    score += weights_[layout_.GetTriangleParameterId(t->type, labels[t->first], labels[t->second], labels[t->third])];
  }
  return score;
}

double Objective::PartiallyLabelled(const DataSample& sample, const FactorPlan& plan,
                                    const std::vector<double>& unaries, PassLimits limits, bool bethe_value,
                                    FactorGraph* graph, double* gradient, bool beside,
                                    const std::function<void()>& unaries_spent) {
  double label_score = 0.0;
  std::exception_ptr label_failure;
  std::thread label_job;
  // Joined on every way out.
  struct Join {
    std::thread* job;
    ~Join() {
      if (job->joinable()) job->join();
    }
  } join{&label_job};

  // Clamped: known nodes keep their label, hidden ones every label of its type.
  graph->ResetToUniform();
  potentials_.SetClampedUnaries(sample, unaries, graph);
  graph->Propagate(PropagationKind::kSumProduct, limits, true);
  graph->ComputeMarginals();
  double clamped_log_z = 0.0;
  if (bethe_value) {
    clamped_log_z = WalkMarginals<true, true>(sample, plan, *graph, gradient, 1.0, true);
  } else {
    WalkMarginals<true, false>(sample, plan, *graph, gradient, 1.0, true);
  }

  // Free: every label for every node.
  graph->ResetToUniform();
  potentials_.SetUnaries(unaries, graph);
  if (unaries_spent) unaries_spent();
  // The label score reads the weights, the labels and the graph's shape,
  // none of which the free run changes: beside it, it costs the team
  // nothing, and its scratch takes the room of the node potentials.
  if (!bethe_value && beside) {
    label_job = std::thread([&] {
      try {
        label_score = LabelScore(sample, plan, *graph, true, false);
      } catch (...) {
        label_failure = std::current_exception();
      }
    });
  }
  graph->Propagate(PropagationKind::kSumProduct, limits, false);
  graph->ComputeMarginals();
  const double free_log_z = WalkMarginals<true, true>(sample, plan, *graph, gradient, -1.0, true);
  if (bethe_value) {
    DropScratch();
    return clamped_log_z - free_log_z;
  }
  if (label_job.joinable()) {
    label_job.join();
    if (label_failure) std::rethrow_exception(label_failure);
  } else {
    // The walks' scratch goes before the label score takes its own.
    DropScratch();
    label_score = LabelScore(sample, plan, *graph, true);
  }
  DropScratch();
  return label_score - free_log_z;
}

double Objective::FullyLabelled(const DataSample& sample, const FactorPlan& plan, const std::vector<double>& unaries,
                                PassLimits limits, FactorGraph* graph, double* gradient) {
  graph->ResetToUniform();
  potentials_.SetUnaries(unaries, graph);
  graph->Propagate(PropagationKind::kSumProduct, limits, false);
  graph->ComputeMarginals();

  const double result =
      LabelScore(sample, plan, *graph, false) - WalkMarginals<false, true>(sample, plan, *graph, nullptr, 0.0, false);
  for (const DataNode* node : sample.nodes) {
    const DataSample::IdView ids = sample.Ids(*node);
    const DataSample::ValueView values = sample.Values(*node);
    for (int k = 0; k < node->num_attrib; ++k) {
      gradient[layout_.GetAttribParameterId(node->label, ids[k])] += values[k];
    }
  }
  // LabelScore left the labels in sample_labels_.
  ForEachEdge(sample, plan, *graph, sample_labels_.data(), [&](int label_a, int label_b, int type) {
    gradient[layout_.GetEdgeParameterId(type, label_a, label_b)] += 1;
  });
  WalkMarginals<true, false>(sample, plan, *graph, gradient, -1.0, false);
  DropScratch();
  return result;
}

void Objective::DropScratch() {
  chunk_count_ = 0;
  entropies_noted_ = false;
  // A small sample's scratch stays for the next: the many small samples of
  // a batch would otherwise pay an allocation for each array, each time.
  const size_t held = sample_labels_.capacity() + chunk_entropy_.capacity() + node_entropy_.capacity() +
                      tables_.capacity();
  if (held < kKeepScratchBelow) return;
  std::vector<int>().swap(sample_labels_);
  std::vector<double>().swap(chunk_entropy_);
  std::vector<double>().swap(node_entropy_);
  std::vector<double>().swap(tables_);
  chunk_count_ = 0;
  entropies_noted_ = false;
}
