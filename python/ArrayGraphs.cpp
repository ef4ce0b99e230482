/*
 * Builds samples from graphs given as arrays, by feeding nodes, labels, attributes, edges and
 * triangles to a SampleBuilder that writes into data_. Add is called once per graph and Finish
 * once after the last. Names are registered up front, so the arrays refer to them by position. Ids
 * come from dictionaries in data_, or from those of a model when one is given. Bad input is thrown
 * as std::invalid_argument naming the argument and the index at fault.
 */
#include "python/ArrayGraphs.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <stdexcept>

// The builder holds pointers to the dictionaries and samples inside data_, so these must stay in
// place while it is in use.
ArrayGraphs::ArrayGraphs(Names names, bool many) : many_(many) {
  SampleBuilder::Dicts dicts;
  dicts.label = &data_.label_dict;
  dicts.attrib = &data_.attrib_dict;
  dicts.edge_type = &data_.edge_type_dict;
  dicts.sort_first_labels = true;
  builder_ = std::make_unique<SampleBuilder>(dicts, &data_.samples);
  SetNames(std::move(names));
}

// The ids come from the model's dictionaries, and data_ supplies only the samples. The model is
// held by address and read again in Finish, so it must live at least until then.
ArrayGraphs::ArrayGraphs(const ModelArchive& model, Names names, bool many) : model_(&model), many_(many) {
  SampleBuilder::Dicts dicts;
  dicts.fixed_label = &model.label_dict;
  dicts.fixed_attrib = &model.attrib_dict;
  dicts.fixed_edge_type = &model.edge_type_dict;
  dicts.strict_labels = true;
  builder_ = std::make_unique<SampleBuilder>(dicts, &data_.samples);
  SetNames(std::move(names));
}

void ArrayGraphs::SetNames(Names names) {
  // The sizes are taken before the moves below, which leave the vectors without dependable
  // contents. Add, AddLabel and AddFactors check columns and codes against them.
  num_names_[0] = static_cast<long long>(names.columns.size());
  num_names_[1] = static_cast<long long>(names.labels.size());
  num_names_[2] = static_cast<long long>(names.edge_types.size());
  builder_->SetNames(SampleBuilder::Table::kAttribute, std::move(names.columns));
  builder_->SetNames(SampleBuilder::Table::kLabel, std::move(names.labels));
  builder_->SetNames(SampleBuilder::Table::kEdgeType, std::move(names.edge_types));
}

std::string ArrayGraphs::Where(const char* argument) const {
  return many_ ? std::string(argument) + "[" + std::to_string(graph_) + "]" : std::string(argument);
}

// Joins the graph, the index and the reason: with many graphs, a fault at edge 5 of graph 2 starts
// "edges[2][5]: ", and with a single one "edges[5]: ". It does not return, so callers go on as if
// the check had passed.
void ArrayGraphs::Refuse(const char* argument, const std::string& index, const std::string& what) const {
  throw std::invalid_argument(Where(argument) + index + ": " + what);
}

void ArrayGraphs::Add(const GraphArrays& graph) {
  if (finished_) throw std::logic_error("a graph added to finished graphs");
  if (graph.num_node == 0) Refuse("X", "", "a graph needs a node, and X has no rows");
  if (graph.num_column > num_names_[0]) {
    Refuse("X", "", "has " + std::to_string(graph.num_column) + " columns, and only " +
                        std::to_string(num_names_[0]) + " are named");
  }
  AddNodes(graph);
  AddFactors(graph);
  // A file's first line without tokens ends its first sample, whose labels
  // then take their sorted ids.
  if (graph_ == 0 && model_ == nullptr) builder_->SortFirstLabels();
  if (!builder_->FinishSample()) {
    const SampleBuilder::FactorFault& fault = builder_->factor_fault();
    // AddFactors tags edges with their row and triangles with num_edge plus theirs, so one number
    // tells both apart: with 5 edges, tag 7 is triangles[2].
    const bool edge = fault.tag < graph.num_edge;
    const long long k = edge ? fault.tag : fault.tag - graph.num_edge;
    Refuse(edge ? "edges" : "triangles", "[" + std::to_string(k) + "]",
           "node position " + std::to_string(fault.position) + " is outside the graph, which has " +
               std::to_string(fault.num_node) + " nodes");
  }
  // Counted up last, so that an error raised above names the graph being added.
  ++graph_;
}

void ArrayGraphs::AddNodes(const GraphArrays& graph) {
  for (int i = 0; i < graph.num_node; ++i) {
    if (builder_->AddNode() == nullptr) Refuse("X", "", builder_->error());
    AddLabel(graph, i);
    if (graph.dense != nullptr) {
      const double* row = graph.dense + static_cast<long long>(i) * graph.num_column;
      for (long long j = 0; j < graph.num_column; ++j) {
        // NaN compares unequal to zero, so it gets past this test and is refused in AddAttribute.
        if (row[j] != 0.0) AddAttribute(i, j, row[j]);
      }
    } else if (graph.wide_indices) {
      AddSparseRow<int64_t>(graph, i);
    } else {
      AddSparseRow<int32_t>(graph, i);
    }
  }
}

// A label code of 0 or more wins, and the truth is looked at only when the label is negative. Code
// -1 with truth 2 sets label 2 with the flag true, while -1 for both, or no truths array, makes
// the label untold.
void ArrayGraphs::AddLabel(const GraphArrays& graph, int i) {
  const int32_t code = graph.labels[i];
  const int32_t truth = graph.truths != nullptr ? graph.truths[i] : -1;
  if (code >= num_names_[1] || truth >= num_names_[1]) throw std::logic_error("a label code outside its table");
  bool set = true;
  if (code >= 0) {
    set = builder_->SetLabelAt(false, code);
  } else if (truth >= 0) {
    set = builder_->SetLabelAt(true, truth);
  } else {
    builder_->SetUntoldLabel();
  }
  if (!set) Refuse(code >= 0 ? "y" : "hidden_truth", "[" + std::to_string(i) + "]", builder_->error());
}

// Index is the integer width of both index arrays, which wide_indices tells. Row i owns the
// entries from indptr[i] up to indptr[i + 1], so indptr needs num_node + 1 values: with 0, 2, 5,
// row 1 reads entries 2, 3 and 4.
template <class Index>
void ArrayGraphs::AddSparseRow(const GraphArrays& graph, int i) {
  const Index* indptr = static_cast<const Index*>(graph.indptr);
  const Index* indices = static_cast<const Index*>(graph.indices);
  for (Index k = indptr[i]; k < indptr[i + 1]; ++k) {
    const long long j = static_cast<long long>(indices[k]);
    // Tested before the value, so a stored zero in a column out of range is refused too.
    if (j < 0 || j >= graph.num_column) {
      Refuse("X", "", "row " + std::to_string(i) + " has an entry in column " + std::to_string(j) +
                          ", outside its " + std::to_string(graph.num_column) + " columns");
    }
    // Stored zeros are dropped, which gives a sparse matrix the same attributes as its dense form.
    if (graph.data[k] != 0.0) AddAttribute(i, j, graph.data[k]);
  }
}

void ArrayGraphs::AddAttribute(int i, long long column, double value) {
  // Comes before the id lookup, so a NaN or infinity is refused even in a column that would then
  // be left out.
  if (!std::isfinite(value)) {
    char shown[32];
    std::snprintf(shown, sizeof shown, "%g", value);
    Refuse("X", "[" + std::to_string(i) + ", " + std::to_string(column) + "]",
           std::string(shown) + " is not a finite number");
  }
  int id = -1;
  if (!builder_->AttributeIdAt(static_cast<int>(column), &id)) Refuse("X", "", builder_->error());
  // A column whose id is negative adds nothing to the node, and no error is raised.
  if (id >= 0) builder_->AddAttribute(id, value);
}

void ArrayGraphs::AddFactors(const GraphArrays& graph) {
  // A position beyond 32 bits is outside any graph; the builder checks the
  // others once the graph is whole, as a file's.
  auto position = [&](const char* argument, long long k, int64_t p) {
    // Without this test the cast could turn a wrong position into a valid one: 4294967297 would
    // become node 1.
    if (p < INT_MIN || p > INT_MAX) {
      Refuse(argument, "[" + std::to_string(k) + "]",
             "node position " + std::to_string(p) + " is outside the graph, which has " +
                 std::to_string(graph.num_node) + " nodes");
    }
    return static_cast<int>(p);
  };
  for (long long k = 0; k < graph.num_edge; ++k) {
    const int from = position("edges", k, graph.edges[2 * k]);
    const int to = position("edges", k, graph.edges[2 * k + 1]);
    // Type 0 stands when there is no edge_types array or the edge's code in it is negative.
    int type = 0;
    if (graph.edge_types != nullptr && graph.edge_types[k] >= num_names_[2]) {
      throw std::logic_error("an edge type code outside its table");
    }
    if (graph.edge_types != nullptr && graph.edge_types[k] >= 0) {
      if (!builder_->EdgeTypeAt(graph.edge_types[k], &type)) {
        Refuse("edge_types", "[" + std::to_string(k) + "]", builder_->error());
      }
      if (type < 0) continue;  // a type the model was not trained with: left out
    }
    // The tag is the row in the caller's array, not a count of edges kept, so errors point at the
    // right row even after skipped edges.
    builder_->AddEdge(from, to, type, k);
  }
  for (long long t = 0; t < graph.num_triangle; ++t) {
    // Each triangle is a row of four values, the three node positions and then the kind.
    const int64_t* row = graph.triangles + 4 * t;
    const int a = position("triangles", t, row[0]);
    const int b = position("triangles", t, row[1]);
    const int c = position("triangles", t, row[2]);
    // The range is tested on the 64-bit value, as a cast alone could turn a large number into a
    // valid kind. Anything else becomes 3, for AddTriangle to turn down, and the message shows the
    // number as given.
    const int kind = row[3] >= 0 && row[3] <= 2 ? static_cast<int>(row[3]) : 3;
    if (!builder_->AddTriangle(a, b, c, kind, graph.num_edge + t)) {
      Refuse("triangles", "[" + std::to_string(t) + "]",
             "triangle kind " + std::to_string(row[3]) + " is not 0, 1 or 2");
    }
  }
}

// A second call does nothing, and Add throws once this has run.
void ArrayGraphs::Finish() {
  if (finished_) return;
  finished_ = true;
  builder_->Finish();
  // The counts must come from the same dictionaries that gave the ids; with a model, those in
  // data_ were never handed to the builder.
  if (model_ != nullptr) {
    data_.CountFrom(model_->label_dict, model_->attrib_dict, model_->edge_type_dict);
  } else {
    data_.CountFrom(data_.label_dict, data_.attrib_dict, data_.edge_type_dict);
  }
}
