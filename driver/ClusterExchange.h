#ifndef LANTHIX_DRIVER_CLUSTEREXCHANGE_H
#define LANTHIX_DRIVER_CLUSTEREXCHANGE_H

#include <string>
#include <vector>

#include "model/ScoreSink.h"
#include "model/TrainExchange.h"

class Cluster;
class RunFiles;

// Lets the processes of a cluster train one model together. Every process
// collects its scoring output in score_sink() instead of printing it; after
// each evaluation process 0 sums every share's log-likelihood and gradient,
// prints every share's ranking lines in sample order and keeps the scores
// of the last sample, which the last share holds, for probability_lp.txt in
// held (without held, it writes the file at once). Process 0 then sends its
// weights and decision to everyone in one message.
class ClusterExchange {
 public:
  // held: the training run's files, on process 0.
  ClusterExchange(Cluster* cluster, RunFiles* held);
  ClusterExchange(const ClusterExchange&) = delete;
  ClusterExchange& operator=(const ClusterExchange&) = delete;

  TrainExchange* train_exchange() { return &exchange_; }
  ScoreSink* score_sink() { return &collector_; }

 private:
  // This process's ranking lines of one evaluation, and the score rows of
  // its share's last sample when it holds the run's last sample.
  class Collector final : public ScoreSink {
   public:
    bool Scored(const SampleScores& scores) override;
    std::string ranking;
    std::string last_scores;
    bool keep_last = false;
    bool has_last = false;
  };

  bool Combine(double* f, double* gradient, int n, bool failed);
  int Share(double* weights, int n, int decision);
  // Process 0's report of one evaluation; false when an output failed.
  bool Report(const std::vector<std::string>& rankings, const std::string& last_scores) const;

  Cluster* cluster_;
  RunFiles* held_;
  TrainExchange exchange_;
  Collector collector_;
  std::vector<double> message_;
};

#endif
