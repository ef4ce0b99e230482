#include "model/Potentials.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "model/LabelType.h"

namespace {

// A sample of fewer nodes has its potentials taken on one thread: waking a
// team costs more than they take.
const int kShareNodesFrom = 20000;

// Whether a node's potentials, summed in label order, can be normalised and
// multiplied by messages as they are: some positive and their sum finite.
bool SoundPotentials(const double* unary, int L) {
  double sum = 0.0;
  for (int y = 0; y < L; ++y) sum += unary[y];
  return sum > 0.0 && sum <= DBL_MAX;
}

}  // namespace

void Potentials::Init(WeightLayout* layout, double* weights) {
  DropFunctions();
  layout_ = layout;
  weights_ = weights;
  const int L = layout->num_label;
  double* cursor = weights + layout->num_attrib_param;
  for (int t = 0; t < layout->num_edge_type; ++t) {
    edge_functions_.push_back(std::make_unique<WeightPotential>(L, cursor, &layout->edge_param_offset));
    edge_type_of_.emplace(edge_functions_.back().get(), t);
    cursor += layout->num_edge_param;
  }
  // The triangle kinds' functions serve three-way factors through the same
  // label-code lookup as the edges.
  for (int kind = 0; kind < WeightLayout::kTriangleKinds; ++kind) {
    triangle_functions_.push_back(
        std::make_unique<WeightPotential>(L, cursor, &layout->triangle_codes[kind]));
    for (int shape = 0; shape < 3; ++shape) {
      reduced_functions_.push_back(
          std::make_unique<WeightPotential>(L, cursor, &layout->reduced_triangle_offset[kind][shape]));
    }
    cursor += layout->num_triangle_param[kind];
  }
}

void Potentials::DropFunctions() {
  edge_functions_.clear();
  edge_type_of_.clear();
  triangle_functions_.clear();
  reduced_functions_.clear();
  layout_ = nullptr;
  weights_ = nullptr;
}

void Potentials::BuildGraph(const DataSample& sample, const FactorPlan& plan, FactorGraph* graph) const {
  graph->InitGraph(sample.num_node, plan.num_factors(), layout_->num_label);
  Fill(sample, plan, graph);
  graph->OrderAndLayOut();
}

void Potentials::BuildTopology(const DataSample& sample, const FactorPlan& plan, GraphTopology* topology) const {
  topology->Prepare(sample.num_node, plan.num_factors(), layout_->num_label);
  Fill(sample, plan, topology);
}

template <typename Graph>
void Potentials::Fill(const DataSample& sample, const FactorPlan& plan, Graph* graph) const {
  for (int k = 0; k < sample.num_node; ++k) {
    graph->SetVariableLabel(k, sample.nodes[k]->label, sample.nodes[k]->label_kind);
  }
  if (!plan.plain()) {
    AddPlannedFactors(sample, plan, graph);
    return;
  }
  const std::vector<DataEdge>& edges = sample.edges;
  graph->AddEdgeFactors(edges.size(), [&](size_t e) {
    return FactorGraph::Edge{edges[e].from, edges[e].to, Used(edge_functions_[edges[e].type].get())};
  });
  if (plan.num_factors() > plan.num_edge_factors()) {
    for (const DataTriangle* t : sample.triangles) {
      graph->AddTriangleFactor(t->first, t->second, t->third, Used(triangle_functions_[t->type].get()));
    }
  }
}

template <typename Graph>
void Potentials::AddPlannedFactors(const DataSample& sample, const FactorPlan& plan, Graph* graph) const {
  for (const FactorPlan::Factor& factor : plan.factors()) {
    if (factor.edge) {
      const DataEdge* e = &sample.edges[factor.index];
      graph->AddEdgeFactor(e->from, e->to, Used(edge_functions_[e->type].get()));
      continue;
    }
    const DataTriangle* t = sample.triangles[factor.index];
    if (factor.shape == FactorPlan::kAsIs) {
      graph->AddTriangleFactor(t->first, t->second, t->third, Used(triangle_functions_[t->type].get()));
      continue;
    }
    // The two nodes in the order they first appear.
    const int second = factor.shape == FactorPlan::kFirstTwo ? t->third : t->second;
    graph->AddEdgeFactor(t->first, second, Used(ReducedFunction(t->type, factor.shape)));
  }
}

std::vector<int> Potentials::EdgeTypesOf(const FactorGraph& graph) const {
  std::vector<int> types(graph.functions().size(), -1);
  for (size_t k = 0; k < types.size(); ++k) {
    const auto found = edge_type_of_.find(graph.functions()[k]);
    if (found != edge_type_of_.end()) types[k] = found->second;
  }
  return types;
}

std::vector<FactorFunction*> Potentials::Functions() const {
  std::vector<FactorFunction*> all;
  for (const auto& function : edge_functions_) all.push_back(function.get());
  for (size_t kind = 0; kind < triangle_functions_.size(); ++kind) {
    all.push_back(triangle_functions_[kind].get());
    for (int shape = 0; shape < 3; ++shape) all.push_back(reduced_functions_[kind * 3 + shape].get());
  }
  return all;
}

WeightPotential* Potentials::ReducedFunction(int kind, FactorPlan::Shape shape) const {
  return reduced_functions_[kind * 3 + (shape - FactorPlan::kFirstTwo)].get();
}

WeightPotential* Potentials::Used(WeightPotential* function) {
  function->MarkUsed();
  return function;
}

void Potentials::NodePotentials(const DataSample& sample, const FactorPlan& plan, std::vector<double>* unaries_out,
                                WorkTeam* team) const {
  const int L = layout_->num_label;
  unaries_out->resize(static_cast<size_t>(sample.num_node) * L);
  double* unaries = unaries_out->data();
  const int n = sample.num_node;
  if (team != nullptr && team->size() > 1 && n >= kShareNodesFrom) {
    const int members = team->size();
    team->RunOnAll([&](int member) {
      AttributeProducts(sample, static_cast<int>(static_cast<long long>(n) * member / members),
                        static_cast<int>(static_cast<long long>(n) * (member + 1) / members), unaries);
    });
  } else {
    AttributeProducts(sample, 0, n, unaries);
  }
  if (!plan.plain()) FoldUnaries(sample, plan, unaries);
  std::vector<int> unsound;
  for (int i = 0; i < sample.num_node && L > 0; ++i) {
    if (__builtin_expect(!SoundPotentials(unaries + static_cast<size_t>(i) * L, L), 0)) unsound.push_back(i);
  }
  if (!unsound.empty()) RescaleInLogs(sample, plan, unsound, unaries);
}

void Potentials::AttributeProducts(const DataSample& sample, int begin, int end, double* unaries) const {
  const int L = layout_->num_label;
  const int A = layout_->num_attrib_type;
  for (int i = begin; i < end; ++i) {
    const DataNode* node = sample.nodes[i];
    const DataSample::IdView ids = sample.Ids(*node);
    const DataSample::ValueView values = sample.Values(*node);
    for (int y = 0; y < L; ++y) {
      const double* w = weights_ + y * A;
      double product = 1.0;
      for (int k = 0; k < node->num_attrib; ++k) product *= std::exp(w[ids[k]] * values[k]);
      unaries[static_cast<size_t>(i) * L + y] = product;
    }
  }
}

void Potentials::RescaleInLogs(const DataSample& sample, const FactorPlan& plan, const std::vector<int>& nodes,
                               double* unaries) const {
  const int L = layout_->num_label;
  const int A = layout_->num_attrib_type;
  // The log of the unaries: the sum of weight x value over the attributes,
  // then the weights of the unary factors.
  std::vector<double> log_unaries(nodes.size() * L, 0.0);
  for (size_t n = 0; n < nodes.size(); ++n) {
    const DataNode* node = sample.nodes[nodes[n]];
    const DataSample::IdView ids = sample.Ids(*node);
    const DataSample::ValueView values = sample.Values(*node);
    for (int y = 0; y < L; ++y) {
      const double* w = weights_ + y * A;
      double& sum = log_unaries[n * L + y];
      for (int k = 0; k < node->num_attrib; ++k) sum += w[ids[k]] * values[k];
    }
  }
  for (const FactorPlan::Factor& factor : plan.unaries()) {
    const int node = factor.edge ? sample.edges[factor.index].from : sample.triangles[factor.index]->first;
    const auto at = std::lower_bound(nodes.begin(), nodes.end(), node);
    if (at == nodes.end() || *at != node) continue;
    const size_t n = static_cast<size_t>(at - nodes.begin());
    for (int y = 0; y < L; ++y) {
      const int id = factor.edge ? layout_->GetEdgeParameterId(sample.edges[factor.index].type, y, y)
                                 : layout_->GetTriangleParameterId(sample.triangles[factor.index]->type, y, y, y);
      log_unaries[n * L + y] += weights_[id];
    }
  }
  // Divided by the largest: the largest becomes 1 and the ratios, which
  // are all that propagation and the beliefs use, stay. A log that is not
  // a number, or a largest one that is infinite, cannot be divided out:
  // such a node keeps what the plain product gave.
  for (size_t n = 0; n < nodes.size(); ++n) {
    const double* logs = &log_unaries[n * L];
    double top = -std::numeric_limits<double>::infinity();
    bool numbers = true;
    for (int y = 0; y < L; ++y) {
      numbers = numbers && !std::isnan(logs[y]);
      top = std::max(top, logs[y]);
    }
    if (!numbers || !std::isfinite(top)) continue;
    double* out = unaries + static_cast<size_t>(nodes[n]) * L;
    for (int y = 0; y < L; ++y) out[y] = std::exp(logs[y] - top);
  }
}

void Potentials::FoldUnaries(const DataSample& sample, const FactorPlan& plan, double* unaries) const {
  const int L = layout_->num_label;
  for (const FactorPlan::Factor& factor : plan.unaries()) {
    int node = 0;
    for (int y = 0; y < L; ++y) {
      int id = 0;
      if (factor.edge) {
        const DataEdge* e = &sample.edges[factor.index];
        node = e->from;
        id = layout_->GetEdgeParameterId(e->type, y, y);
      } else {
        const DataTriangle* t = sample.triangles[factor.index];
        node = t->first;
        id = layout_->GetTriangleParameterId(t->type, y, y, y);
      }
      unaries[static_cast<size_t>(node) * L + y] *= std::exp(weights_[id]);
    }
  }
}

void Potentials::RefreshTables() {
  // A function no graph holds a factor of keeps no table: a triangle kind's
  // would take L^3 doubles.
  for (const auto& function : edge_functions_) {
    if (function->used()) function->RefreshTable();
  }
  for (const auto& function : triangle_functions_) {
    if (function->used()) function->RefreshTable();
  }
  // The functions of triangles over two nodes too: a table left stale here
  // would be refilled by every thread whose graph runs at once.
  for (const auto& function : reduced_functions_) {
    if (function->used()) function->RefreshTable();
  }
}

// Each node writes its own potential, where the graph keeps it: at random
// on a large graph, so the graph's team shares the nodes out. The graph is
// laid out by the first Unary, before the team reads its layout.
void Potentials::SetUnaries(const std::vector<double>& unaries, FactorGraph* graph) const {
  const int L = layout_->num_label;
  if (graph->variable_count() > 0) graph->Unary(0);
  graph->ShareOut(static_cast<size_t>(graph->variable_count()), [&](int, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      double* unary = graph->Unary(static_cast<int>(i));
      for (int y = 0; y < L; ++y) unary[y] = unaries[i * L + y];
    }
  });
}

void Potentials::SetClampedUnaries(const DataSample& sample, const std::vector<double>& unaries,
                                   FactorGraph* graph) const {
  const int L = layout_->num_label;
  if (sample.num_node > 0) graph->Unary(0);
  graph->ShareOut(static_cast<size_t>(sample.num_node), [&](int, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const DataNode* node = sample.nodes[i];
      double* unary = graph->Unary(static_cast<int>(i));
      for (int y = 0; y < L; ++y) {
        const bool allowed = (node->label_kind != 0 || y == node->label) && same_type_label(L, y, node->label);
        unary[y] = allowed ? unaries[i * L + y] : 0.0;
      }
      if (node->label_kind == 0) KeepKnownLabel(node->label, L, unary);
    }
  });
}

void Potentials::KeepKnownLabel(int label, int num_label, double* unary) {
  // A known node holds its label whatever its potential there, so any
  // positive value serves; the least one is nearest to what underflowed.
  if (label >= 0 && label < num_label && unary[label] == 0.0) unary[label] = std::numeric_limits<double>::denorm_min();
}
