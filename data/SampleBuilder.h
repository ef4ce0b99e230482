#ifndef LANTHIX_DATA_SAMPLEBUILDER_H
#define LANTHIX_DATA_SAMPLEBUILDER_H

#include <climits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "data/DataSample.h"
#include "data/MappingDict.h"

// Builds samples node by node and factor by factor, whatever they come
// from: the data file reader (SampleReader) and the arrays of the Python
// module both build through it, so that the same graph gets the same ids
// and passes the same checks. Names become ids through the dictionaries:
// training data grow them, in order of first sight (the first block's
// labels sorted, see SortFirstLabels); data to predict only look them up.
//
// Names come as text, or as a code into a table given once (SetNames: an
// array's columns, the distinct values of its labels); a code's id is
// looked up when the code is first used, so the ids follow the order of
// use either way.
//
// A call that fails returns false (or null) and leaves the reason in
// error(), in words a message can quote after its "FILE:LINE: ".
class SampleBuilder {
 public:
  // Training data grow the dictionaries; data to predict only look them up.
  struct Dicts {
    MappingDict* label = nullptr;  // set for training data
    MappingDict* attrib = nullptr;
    MappingDict* edge_type = nullptr;
    const MappingDict* fixed_label = nullptr;  // set for data to predict
    const MappingDict* fixed_attrib = nullptr;
    const MappingDict* fixed_edge_type = nullptr;
    // For a label dictionary that starts empty: the labels of the nodes
    // before SortFirstLabels get their ids in sorted order, byte-wise;
    // later labels follow in order of first sight.
    bool sort_first_labels = false;
    // With fixed dictionaries: a label must be one the dictionary holds.
    bool strict_labels = false;
    bool fixed() const { return fixed_label != nullptr; }
  };

  // What a builder with fixed dictionaries left out: attributes and edges,
  // and how many distinct names they carried.
  struct Unseen {
    long long attributes = 0;
    long long attribute_names = 0;
    long long edges = 0;
    long long edge_type_names = 0;
  };

  // Why the last failing call failed.
  enum class Fault {
    kNone,
    kTooManyNodes,       // the sample has max_nodes nodes already
    kDamagedDictionary,  // a fixed dictionary gave an id outside its size
    kUnknownLabel,       // strict labels: a name the dictionary lacks
    kTriangleKind,       // not 0, 1 or 2
    kPosition,           // FinishSample: a factor names a node outside the sample
  };

  // The factor FinishSample refused: its tag (as given when it was added),
  // the first of its positions outside the sample, the sample's node count.
  struct FactorFault {
    long long tag = 0;
    int position = 0;
    int num_node = 0;
  };

  enum class Table { kLabel, kAttribute, kEdgeType };

  // Finished samples are appended to *samples, which the caller owns.
  SampleBuilder(const Dicts& dicts, std::vector<DataSample*>* samples, int max_nodes = INT_MAX);
  SampleBuilder(const SampleBuilder&) = delete;
  SampleBuilder& operator=(const SampleBuilder&) = delete;
  ~SampleBuilder();

  // The names of table's codes, for the *At calls.
  void SetNames(Table table, std::vector<std::string> names);

  // Starts a node in the sample being built, without label or attributes;
  // null (kTooManyNodes) when the sample has max_nodes nodes already.
  DataNode* AddNode();
  // The label of the node added last, known or hidden: the id of name.
  // With fixed dictionaries a name they lack is -1, or with strict labels
  // an error (kUnknownLabel).
  bool SetLabel(bool hidden, std::string_view name) {
    DataNode* node = current_->nodes.back();
    node->label_kind = hidden ? 1 : 0;
    return LabelId(name, &node->label);
  }
  bool SetLabelAt(bool hidden, int code);
  // The node added last is hidden and its truth untold: -1 with fixed
  // dictionaries (as a bare '?' of a file to predict). Training needs a
  // label id: such a node gets the id 0 once Finish is called, and is
  // listed in untold(), so that no score takes it for a truth.
  void SetUntoldLabel();

  // The id of an attribute name into *id; with fixed dictionaries -1 (and
  // counted as unseen) for a name they lack. Then AddAttribute adds it to
  // the node added last.
  bool AttributeId(std::string_view name, int* id) {
    if (dicts_.fixed()) return FixedAttributeId(name, id);
    *id = CachedId(dicts_.attrib, &attrib_cache_, name);
    return true;
  }
  bool AttributeIdAt(int code, int* id);
  void AddAttribute(int id, double value) { current_->AddAttribute(id, value); }

  // The id of an edge type name into *type; with fixed dictionaries -1 for
  // a name they lack, the edge being counted as unseen (leave it out). An
  // edge without a type name has type 0.
  bool EdgeType(std::string_view name, int* type);
  bool EdgeTypeAt(int code, int* type);
  // Factors of the sample being built, over node positions checked once its
  // nodes are all in (FinishSample). tag: what names the factor in a
  // fault, increasing from factor to factor (a line number, an index).
  void AddEdge(int from, int to, int type, long long tag) {
    current_->AddEdge({from, to, type});
    NoteFactor({tag, {from, to, 0}, 2});
  }
  bool AddTriangle(int first, int second, int third, int kind, long long tag);

  // Renumbers the labels seen so far in sorted order (with
  // dicts.sort_first_labels; the first sample is still being built).
  void SortFirstLabels();
  bool has_nodes() const { return !current_->nodes.empty(); }
  // Checks the positions of the sample being built and appends it; false
  // (kPosition, factor_fault()) when a factor names a node outside it,
  // the first such factor by tag.
  bool FinishSample();
  // Appends the sample being built as it is, unchecked and even without
  // nodes: the piece of a sample that a reader of part of a file leaves
  // for its caller to join with the pieces around it (DataSample::Absorb).
  void CutPiece();
  // After the last sample: gives untold training labels their id.
  void Finish();

  Fault fault() const { return fault_; }
  const std::string& error() const { return error_; }
  const FactorFault& factor_fault() const { return factor_fault_; }
  Unseen unseen() const;
  // The nodes of untold label of training data (SetUntoldLabel): sample
  // (its place in *samples) and node, in order.
  const std::vector<std::pair<int, int>>& untold() const { return untold_; }

 private:
  struct PendingFactor {
    long long tag;
    int positions[3];
    int count;
    int Largest() const;
  };
  // A table's names and the ids found for them so far (kNotLooked: none yet).
  struct Names {
    std::vector<std::string> names;
    std::vector<int> ids;
  };
  static constexpr int kNotLooked = INT_MIN;

  bool Fail(Fault fault, const std::string& what);
  // GetId of a growing dictionary through a hash table in front of it.
  int CachedId(MappingDict* dict, std::unordered_map<std::string_view, int>* cache, std::string_view key);
  // The id of key in a fixed dictionary, -1 when it is not held; false
  // (kDamagedDictionary) for an id the dictionary's size does not cover.
  bool LookUp(const MappingDict& dict, std::string_view key, const char* what, int* id);
  bool LabelId(std::string_view name, int* id) {
    if (dicts_.fixed()) return FixedLabelId(name, id);
    *id = CachedId(dicts_.label, &label_cache_, name);
    return true;
  }
  bool FixedLabelId(std::string_view name, int* id);
  bool FixedAttributeId(std::string_view name, int* id);
  bool Coded(Table table, int code, int* id);
  // Keeps what FinishSample needs of a factor of the sample being built.
  void NoteFactor(const PendingFactor& factor);

  Dicts dicts_;
  std::vector<DataSample*>* samples_;
  int max_nodes_;
  DataSample* current_ = nullptr;
  Fault fault_ = Fault::kNone;
  std::string error_;
  FactorFault factor_fault_;
  Names tables_[3];
  // The positions of a sample are checked once its node count is known.
  // The first factor to fail names a negative position or is the first to
  // reach that count, and the latter names a node beyond every factor
  // before it and beyond the nodes added when it came. So only those
  // factors are kept, in order, and the first with a negative position: a
  // sample that gives its nodes before their factors keeps none.
  std::vector<PendingFactor> pending_;
  PendingFactor first_negative_ = {0, {0, 0, 0}, 0};  // count 0: none yet
  int largest_position_ = -1;  // of the sample's factors so far
  std::unordered_map<std::string_view, int> label_cache_;
  std::unordered_map<std::string_view, int> attrib_cache_;
  std::string key_;  // scratch for lookups
  std::vector<int> current_untold_;
  std::vector<std::pair<int, int>> untold_;
  long long unseen_attributes_ = 0;
  long long unseen_edges_ = 0;
  std::unordered_set<std::string> unseen_attribute_names_;
  std::unordered_set<std::string> unseen_edge_type_names_;
};

#endif
