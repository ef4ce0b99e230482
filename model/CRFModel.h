#ifndef LANTHIX_MODEL_CRFMODEL_H
#define LANTHIX_MODEL_CRFMODEL_H

#include <map>
#include <string>
#include <vector>

#include "data/DataSet.h"
#include "driver/Config.h"
#include "graph/EdgeFactorFunction.h"
#include "graph/FactorGraph.h"
#include "model/TrainExchange.h"

// The model: one weight vector shared by all samples, the maps from label
// codes to weights, one factor graph per training sample and the potential
// functions that read the weights in place.
//
// Weight layout: attributes (L x A), then E edge-type blocks of L(L+1)/2
// (unordered label pairs), then the triangle kinds 0 (label multisets),
// 1 (ordered triples) and 2 (multisets).
class CRFModel {
 public:
  Config* config = nullptr;
  DataSet* train_set = nullptr;
  DataSet* test_set = nullptr;

  int num_sample = 0;
  int num_label = 0;
  int num_attrib_type = 0;
  int num_edge_type = 0;
  int num_triangle_kind = 3;
  int num_param = 0;

  double* weights = nullptr;
  FactorGraph* graphs = nullptr;

  int num_attrib_param = 0;
  int num_edge_param = 0;
  int num_triangle_param[3] = {0, 0, 0};
  std::map<int, int> edge_param_index;
  std::map<int, int> triangle_param_index[3];

  // The index maps as arrays indexed by label code, for the hot loops;
  // filled by GenFeature with the maps.
  std::vector<int> edge_param_offset;
  std::vector<int> triangle_param_offset[3];
  int triangle_param_start[3] = {0, 0, 0};

  EdgeFactorFunction** edge_functions = nullptr;
  EdgeFactorFunction** triangle_functions = nullptr;

  // Set when an output file could not be written; training stops at once.
  bool output_failed = false;
  // Where the scoring stage's output goes. By default the ranking line is
  // printed and the scores rewrite probability_lp.txt; when set, the line is
  // appended to ranking_capture and the file's content replaces
  // *scores_capture instead (a worker process collects them for process 0).
  std::string* ranking_capture = nullptr;
  std::string* scores_capture = nullptr;
  // Set when several processes train this model together (see
  // TrainExchange); then every process runs Train, and only process 0 prints.
  TrainExchange* exchange = nullptr;

  CRFModel() = default;
  CRFModel(const CRFModel&) = delete;
  CRFModel& operator=(const CRFModel&) = delete;
  ~CRFModel() { Clean(); }

  // Set-up: sizes from the data set, layout, zero weights, one graph per sample.
  void InitTrain(Config* config_in, DataSet* train_set_in);
  void GenFeature();
  void SetupFactorGraphs();
  // The weight count GenFeature lays out for these sizes, in 64 bits: the
  // triangle blocks grow as L^3, so from 1172 labels on the count no longer
  // fits the 32-bit ids of the layout (nor, a little later, the label codes).
  static long long LayoutSize(int num_label, int num_attrib_type, int num_edge_type);

  int GetAttribParameterId(int label, int attrib) const { return label * num_attrib_type + attrib; }
  int GetEdgeParameterId(int edge_type, int label_a, int label_b) const;
  int GetTriangleParameterId(int kind, int label_a, int label_b, int label_c) const;

  // Training. Train is false when an output file failed (already reported).
  bool Train();
  double CalcGradient(double* gradient, int iter);
  double CalcPartialLabeledGradientForSample(DataSample* sample, FactorGraph* graph,
                                             double* gradient, int iter);

  // The supervised gradient: every stored label counts as observed.
  double CalcGradientForSample(DataSample* sample, FactorGraph* graph, double* gradient);

  // Evaluation by max-sum decoding. Evalute writes the prediction file and
  // "probability.txt"; it is false when either cannot be written.
  void InitEvaluate(Config* config_in, DataSet* test_set_in);
  bool Evalute();
  void SelfEvaluate();

  // The weight file: the count, then one weight per line. SaveModel replaces
  // the file only once it is whole; LoadModel changes no weight unless the
  // whole file is good. Both report failures on stderr.
  bool SaveModel(const std::string& path) const;
  bool LoadModel(const std::string& path);

  // Releases everything the model owns; safe to call more than once.
  void Clean();

 private:
  // Adds sign times the expected feature counts under the graph's marginals.
  // Without triangles, only the nodes and the edge factors count.
  void AddExpectedCounts(const DataSample* sample, FactorGraph* graph, double* gradient,
                         double sign, bool with_triangles) const;
  // The Bethe estimate of log Z from the graph's marginals.
  double BetheLogPartition(const DataSample* sample, FactorGraph* graph, bool with_triangles) const;
  // Both of the above in one walk: adds sign times the counts and returns
  // the estimate when both flags are set.
  template <bool kCounts, bool kLogZ>
  double WalkMarginals(const DataSample* sample, FactorGraph* graph, double* gradient,
                       double sign, bool with_triangles) const;
  // The score of the stored labels.
  double LabelScore(const DataSample* sample, bool with_triangles);
  // The id of the first weight of an edge type's (triangle kind's) block,
  // to which edge_param_offset (triangle_param_offset) adds the offset of a
  // label code (GenFeature sizes those tables for every code).
  int EdgeBlock(int edge_type) const;
  int TriangleBlock(int kind) const;
  // phi of every node and label of the sample into node_potentials, [i*L + y]:
  // phi(i, y) is the product of exp(weight x value) over the node's
  // attributes, one exponential per attribute, in attribute order.
  void ComputeNodePotentials(const DataSample* sample);
  // Sets every state factor to node_potentials, with no restriction on labels.
  void SetNodePotentials(FactorGraph* graph) const;
  // v(i, y): state factor times the incoming messages, after max-sum.
  static double MaxProductValue(const VariableNode& var, int label) {
    double v = var.state_factor[label];
    for (const double* message : var.messages) v *= message[label];
    return v;
  }
  // The normalised max-product belief of label 1, the positive class.
  static double PositiveBelief(const VariableNode& var, int num_label);
  // Decodes with known labels clamped, writes probability_lp.txt and prints
  // the ranking line of the hidden nodes.
  // Uses node_potentials, computed for this sample.
  void ScoreHiddenNodes(DataSample* sample, FactorGraph* graph);
  // Whether the scores of this sample would be overwritten by a later sample
  // of the same gradient evaluation before anyone can read them.
  bool ScoresOverwrittenLater(const DataSample* sample, const FactorGraph* graph) const;

  std::vector<double> node_potentials;  // of the sample being worked on
  std::vector<int> sample_labels;       // its node labels, for LabelScore
  bool scores_written = false;          // probability_lp.txt was written once
};

#endif
