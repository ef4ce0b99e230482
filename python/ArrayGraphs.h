#ifndef LANTHIX_PYTHON_ARRAYGRAPHS_H
#define LANTHIX_PYTHON_ARRAYGRAPHS_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/GlobalDataSet.h"
#include "data/SampleBuilder.h"
#include "model/ModelArchive.h"

// One graph's arrays, as the module hands them over (shapes checked,
// dtypes fixed); they are read in place.
struct GraphArrays {
  int num_node = 0;
  const int32_t* labels = nullptr;  // per node, a code into the label names; -1: hidden
  const int32_t* truths = nullptr;  // null, or per node the truth of a hidden node; -1: untold
  // The attributes: dense, num_node x num_column in row order, or a CSR
  // matrix with 32- or 64-bit indices. A zero entry is no attribute.
  long long num_column = 0;
  const double* dense = nullptr;
  const void* indptr = nullptr;  // num_node + 1 entries
  const void* indices = nullptr;
  bool wide_indices = false;  // int64 indptr and indices, else int32
  const double* data = nullptr;
  long long num_edge = 0;
  const int64_t* edges = nullptr;       // num_edge x 2 node positions
  const int32_t* edge_types = nullptr;  // null, or per edge a code into the type names; -1: untyped
  long long num_triangle = 0;
  const int64_t* triangles = nullptr;  // num_triangle x 4: three positions and the kind
};

// Samples built from arrays through the SampleBuilder the file reader
// builds through, in the order a file written from them would give: a
// graph's nodes (label, then attributes by column), its edges, its
// triangles. Attribute, label and edge type names come as tables (an
// array's columns, the distinct values of its labels and types), each
// name's id looked up at its first use, so that the ids are those of that
// file. Bad input throws std::invalid_argument naming the argument and
// the offending index (X, y, hidden_truth, edges, edge_types, triangles;
// "[g]" for graph g of a list when many).
class ArrayGraphs {
 public:
  struct Names {
    std::vector<std::string> columns, labels, edge_types;
  };

  // Training graphs: the dictionaries grow, the first graph's labels get
  // their ids in sorted order, as the first sample of a file does.
  ArrayGraphs(Names names, bool many);
  // Graphs to predict with model's dictionaries: labels must be the
  // model's, unknown attributes and edge types are left out (unseen()).
  ArrayGraphs(const ModelArchive& model, Names names, bool many);

  void Add(const GraphArrays& graph);
  // After the last graph: the set's counts, the untold labels' ids. No
  // graph is added after it.
  void Finish();
  bool finished() const { return finished_; }
  // The model the graphs were made for; null for training graphs.
  const ModelArchive* model() const { return model_; }

  GlobalDataSet& data() { return data_; }
  const GlobalDataSet& data() const { return data_; }
  const std::vector<std::pair<int, int>>& untold() const { return builder_->untold(); }
  SampleBuilder::Unseen unseen() const { return builder_->unseen(); }

 private:
  std::string Where(const char* argument) const;
  [[noreturn]] void Refuse(const char* argument, const std::string& index, const std::string& what) const;
  void AddNodes(const GraphArrays& graph);
  void AddLabel(const GraphArrays& graph, int i);
  template <class Index>
  void AddSparseRow(const GraphArrays& graph, int i);
  void AddAttribute(int i, long long column, double value);
  void AddFactors(const GraphArrays& graph);
  void SetNames(Names names);

  GlobalDataSet data_;
  const ModelArchive* model_ = nullptr;
  std::unique_ptr<SampleBuilder> builder_;
  bool many_;
  long long num_names_[3] = {0, 0, 0};  // columns, labels, edge types
  int graph_ = 0;  // the graph being added
  bool finished_ = false;
};

#endif
