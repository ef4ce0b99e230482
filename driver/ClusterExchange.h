#ifndef LANTHIX_DRIVER_CLUSTEREXCHANGE_H
#define LANTHIX_DRIVER_CLUSTEREXCHANGE_H

#include <string>
#include <vector>

#include "model/TrainExchange.h"

class CRFModel;
class Cluster;

// Lets the processes of a cluster train one model together. While it lives,
// the model's scoring output is collected instead of printed; after each
// evaluation process 0 sums every share's log-likelihood and gradient,
// prints every share's ranking lines in sample order and writes
// probability_lp.txt from the last sample, which the last share holds.
// Process 0 then sends its weights and decision to everyone in one message.
class ClusterExchange {
 public:
  ClusterExchange(Cluster* cluster, CRFModel* model);
  ~ClusterExchange();
  ClusterExchange(const ClusterExchange&) = delete;
  ClusterExchange& operator=(const ClusterExchange&) = delete;

 private:
  bool Combine(double* f, double* gradient, int n, bool failed);
  int Share(double* weights, int n, int decision);
  // Process 0's report of one evaluation; false when the file failed.
  bool Report(const std::vector<std::string>& rankings, const std::string& last_scores) const;

  Cluster* cluster_;
  CRFModel* model_;
  TrainExchange exchange_;
  std::string ranking_;
  std::string scores_;
  std::vector<double> message_;
};

#endif
