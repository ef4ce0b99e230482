#ifndef LANTHIX_GRAPH_MESSAGEEXCHANGE_H
#define LANTHIX_GRAPH_MESSAGEEXCHANGE_H

#include <cstddef>
#include <functional>
#include <vector>

// How one part of a partitioned graph (GraphPartition) trades boundary
// messages with the others: one endpoint per part. Between two peers the
// values arrive in the order they were sent, so a receiver that lists the
// same messages in the same order as its sender needs no tags; both sides
// know from the partition which peers trade at which level.
class MessageExchange {
 public:
  virtual ~MessageExchange() = default;
  // Hands count values to part to; values may be reused once it returns.
  virtual void Send(int to, const double* values, size_t count) = 0;
  // As Send, for values after which this part sends to part to nothing
  // more before to has received them: it may wait for that rather than
  // keep a copy (a part's blocks sent back are as large as its arrays).
  virtual void SendAndWait(int to, const double* values, size_t count) { Send(to, values, count); }
  // As Send, without a copy: values must stay as they are until the next
  // WaitPosted, which returns once every value so posted has left. A pass's
  // boundary messages kept as copies until its end would be as large as
  // its whole cut.
  virtual void Post(int to, const double* values, size_t count) { Send(to, values, count); }
  virtual void WaitPosted() {}
  // Waits for the next count values part from sent to this part.
  virtual void Receive(int from, double* values, size_t count) = 0;
  // The values of part from's next Send, of count values, handed to take
  // in order, a piece at a time (each valid for its call only): a receiver
  // that places them elsewhere needs no room for them all. Here in one
  // piece; an exchange that carries a Send in pieces hands them on.
  virtual void ReceivePieces(int from, size_t count, const std::function<void(const double*, size_t)>& take) {
    std::vector<double> values(count);
    Receive(from, values.data(), count);
    take(values.data(), count);
  }
  // The largest of every part's change, once all parts have given theirs:
  // the same value on every part. A change is never a not-a-number.
  virtual double LargestChange(double change) = 0;
};

#endif
