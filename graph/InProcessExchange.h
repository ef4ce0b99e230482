#ifndef LANTHIX_GRAPH_INPROCESSEXCHANGE_H
#define LANTHIX_GRAPH_INPROCESSEXCHANGE_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "graph/MessageExchange.h"

// The exchange of parts that run on threads of one process: an inbox per
// part, with a queue per sender, and a shared reduction of the changes.
// One endpoint per part, each used by one thread at a time.
class InProcessExchange {
 public:
  explicit InProcessExchange(int parts);
  ~InProcessExchange();
  InProcessExchange(const InProcessExchange&) = delete;
  InProcessExchange& operator=(const InProcessExchange&) = delete;

  MessageExchange* endpoint(int part);
  // Ends every wait, under way or to come, with an exception: a part that
  // failed leaves its peers nothing to wait for, and they must not hang.
  void Abandon();

 private:
  class Endpoint;
  // A part waits on its own inbox only, so that a letter wakes its
  // receiver and no one else.
  struct Inbox {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::deque<std::vector<double>>> from;  // by sender
    // Letters read, kept for the next ones: a level's letters are of the
    // same sizes every pass, and fresh large blocks would each be faulted
    // in anew.
    std::vector<std::vector<double>> spare;
  };

  void Post(int from, int to, const double* values, size_t count);
  void Collect(int from, int to, double* values, size_t count);
  double Reduce(double change);

  int parts_;
  std::unique_ptr<Inbox[]> inboxes_;
  // Set before every mutex is taken and let go, so that no wait misses it.
  std::atomic<bool> abandoned_{false};
  // The round of the reduction under way: how many have given theirs, the
  // largest so far, and the round's result for those still waiting.
  std::mutex reduce_mutex_;
  std::condition_variable reduced_;
  long long round_ = 0;
  int given_ = 0;
  double largest_ = 0.0;
  double result_ = 0.0;
  std::vector<std::unique_ptr<Endpoint>> endpoints_;
};

#endif
