#ifndef LANTHIX_MODEL_PRIOR_H
#define LANTHIX_MODEL_PRIOR_H

#include <cmath>
#include <vector>

#include "model/TrainOptions.h"
#include "model/WeightLayout.h"

// The terms of the weights alone in the training objective: a Gaussian
// prior of strength C_node on the attribute weights and C_edge on the edge
// and triangle weights,
//   -C_node/2 ||w_node||^2 - C_edge/2 ||w_edge - m||^2.
// The centre m is 0 unless the options lean the edge block toward
// homophily by M: an edge weight of two equal labels is then centred at M,
// and a triangle weight at M times the share of its three label pairs that
// are equal (M for three equal labels, M/3 for two, 0 for none), so a
// triangle leans the way its three edges would, by as much as one edge.
// With few known labels the likelihood hardly tells homophily from its
// opposite and the centre decides; with enough, the data move the weights
// away from it.
//
// An infinite edge strength freezes the edge and triangle weights at zero,
// where training starts them: a model of the attributes alone, exactly,
// with the graph's structure still in place.
class Prior {
 public:
  Prior(const WeightLayout& layout, const TrainOptions& options);

  // Whether the prior adds anything: a strength above zero.
  bool active() const { return node_strength_ != 0.0 || edge_strength_ != 0.0; }
  // Takes the prior's value off *f and its gradient off gradient (both of
  // the layout's num_param weights).
  void Add(const double* weights, double* f, double* gradient) const;

  double node_strength() const { return node_strength_; }
  double edge_strength() const { return edge_strength_; }
  bool edges_frozen() const { return std::isinf(edge_strength_); }
  // The centre of weight id (0 in the attribute block).
  double Centre(int id) const;

 private:
  // One strength over every weight, centred at zero: the one sum of
  // squares that training has always taken off, in the same order.
  void AddUniform(const double* weights, double* f, double* gradient) const;
  void AddSplit(const double* weights, double* f, double* gradient) const;
  void CentreEdgeBlocks(const WeightLayout& layout, double lean);

  int num_param_;
  int num_node_param_;  // the attribute block, [0, num_node_param_)
  double node_strength_;
  double edge_strength_;
  // The centres of the weights from num_node_param_ on; empty when every
  // centre is zero.
  std::vector<double> edge_centre_;
};

#endif
