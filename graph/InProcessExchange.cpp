/*
 * Carries boundary messages between parts that run as threads of one process, and gives them all
 * the largest change of each round. An endpoint ties the hub to one part and forwards to Post,
 * Collect and Reduce. Letters queue by sender in the receiver's inbox under its mutex, so they are
 * read in the order each sender posted them. Sending does not wait for the receiver; receiving and
 * reducing wait for the peers until Abandon ends the wait.
 */
#include "graph/InProcessExchange.h"

#include <algorithm>
#include <stdexcept>

#include "graph/MessageStore.h"

class InProcessExchange::Endpoint final : public MessageExchange {
 public:
  Endpoint(InProcessExchange* hub, int part) : hub_(hub), part_(part) {}
  void Send(int to, const double* values, size_t count) override { hub_->Post(part_, to, values, count); }
  void Receive(int from, double* values, size_t count) override { hub_->Collect(from, part_, values, count); }
  double LargestChange(double change) override { return hub_->Reduce(change); }

 private:
  InProcessExchange* hub_;
  int part_;
};

InProcessExchange::InProcessExchange(int parts) : parts_(parts), inboxes_(new Inbox[parts]) {
  for (int p = 0; p < parts; ++p) {
    // Sized once here, so Collect's reference to a sender's queue stays valid while it waits.
    inboxes_[p].from.resize(parts);
    endpoints_.push_back(std::make_unique<Endpoint>(this, p));
  }
}

// Defined here because destroying the endpoints needs the complete Endpoint type.
InProcessExchange::~InProcessExchange() = default;

MessageExchange* InProcessExchange::endpoint(int part) { return endpoints_[part].get(); }

void InProcessExchange::Post(int from, int to, const double* values, size_t count) {
  Inbox& inbox = inboxes_[to];
  std::vector<double> letter;
  {
    std::lock_guard<std::mutex> lock(inbox.mutex);
    if (!inbox.spare.empty()) {
      letter = std::move(inbox.spare.back());
      inbox.spare.pop_back();
    }
  }
  // Copied outside the lock, so a large letter holds up neither the receiver nor other senders; a
  // spare with enough capacity needs no allocation.
  letter.assign(values, values + count);
  {
    std::lock_guard<std::mutex> lock(inbox.mutex);
    inbox.from[from].push_back(std::move(letter));
  }
  inbox.arrived.notify_one();
}

void InProcessExchange::Collect(int from, int to, double* values, size_t count) {
  Inbox& inbox = inboxes_[to];
  std::unique_lock<std::mutex> lock(inbox.mutex);
  std::deque<std::vector<double>>& queue = inbox.from[from];
  inbox.arrived.wait(lock, [this, &queue] { return !queue.empty() || abandoned_; });
  // A letter already queued is still delivered after Abandon; only an empty queue throws.
  if (queue.empty()) throw std::runtime_error("a part of the graph failed; its peers stop");
  std::vector<double> letter = std::move(queue.front());
  queue.pop_front();
  lock.unlock();
  // Both sides list the same messages: a letter of another size is a fault
  // of the partition, not something to read past.
  if (letter.size() != count) throw std::logic_error("boundary messages out of step between parts");
  std::copy(letter.begin(), letter.end(), values);
  lock.lock();
  inbox.spare.push_back(std::move(letter));
}

double InProcessExchange::Reduce(double change) {
  std::unique_lock<std::mutex> lock(reduce_mutex_);
  const long long round = round_;
  largest_ = LargerChange(largest_, change);
  // The last part to give closes the round and resets the state for the next: with 3 parts giving
  // 0.1, 0.4 and 0.2, each gets 0.4.
  if (++given_ == parts_) {
    result_ = largest_;
    largest_ = 0.0;
    given_ = 0;
    ++round_;
    const double result = result_;
    lock.unlock();
    reduced_.notify_all();
    return result;
  }
  // The next round cannot end before this part gives again, so result_
  // is still this round's.
  reduced_.wait(lock, [this, round] { return round_ != round || abandoned_; });
  // A round that ended before the abandonment still returns its result; only an unfinished one
  // throws.
  if (round_ == round) throw std::runtime_error("a part of the graph failed; its peers stop");
  return result_;
}

void InProcessExchange::Abandon() {
  abandoned_.store(true);
  // A wait that checked before the store is asleep once the lock is let
  // go, and the notice wakes it.
  for (int p = 0; p < parts_; ++p) {
    { std::lock_guard<std::mutex> lock(inboxes_[p].mutex); }
    inboxes_[p].arrived.notify_all();
  }
  { std::lock_guard<std::mutex> lock(reduce_mutex_); }
  reduced_.notify_all();
}
