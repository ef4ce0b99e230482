#ifndef LANTHIX_GRAPH_INPROCESSEXCHANGE_H
#define LANTHIX_GRAPH_INPROCESSEXCHANGE_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "graph/MessageExchange.h"

// The exchange of parts that run on threads of one process: a mailbox per
// ordered pair of parts and a shared reduction of the changes. One
// endpoint per part, each used by one thread at a time.
class InProcessExchange {
 public:
  explicit InProcessExchange(int parts);
  ~InProcessExchange();
  InProcessExchange(const InProcessExchange&) = delete;
  InProcessExchange& operator=(const InProcessExchange&) = delete;

  MessageExchange* endpoint(int part);

 private:
  class Endpoint;
  struct Mailbox {
    std::deque<std::vector<double>> letters;
  };

  void Post(int from, int to, const double* values, size_t count);
  void Collect(int from, int to, double* values, size_t count);
  double Reduce(double change);

  int parts_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Mailbox> boxes_;  // from * parts + to
  // The round of the reduction under way: how many have given theirs, the
  // largest so far, and the last round's result for those still leaving.
  long long round_ = 0;
  int given_ = 0;
  double largest_ = 0.0;
  double result_ = 0.0;
  std::vector<std::unique_ptr<Endpoint>> endpoints_;
};

#endif
