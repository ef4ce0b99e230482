#ifndef LANTHIX_DRIVER_CLUSTERMESSAGEEXCHANGE_H
#define LANTHIX_DRIVER_CLUSTERMESSAGEEXCHANGE_H

#include <cstddef>
#include <functional>
#include <vector>

#include "graph/MessageExchange.h"

class Cluster;

// The parts of one graph on the processes of a cluster, part p on process
// p: this process's endpoint. Sends return at once (the cluster keeps a
// copy), so two processes that send to each other before they receive do
// not wait on each other; the copies are let go at each LargestChange,
// which every part reaches together, and at Settle. A Send travels in
// pieces of kPieceValues values, received alike, so that ReceivePieces
// needs room for one piece only.
class ClusterMessageExchange final : public MessageExchange {
 public:
  explicit ClusterMessageExchange(Cluster* cluster) : cluster_(cluster) {}

  void Send(int to, const double* values, size_t count) override;
  void SendAndWait(int to, const double* values, size_t count) override;
  void Post(int to, const double* values, size_t count) override;
  void WaitPosted() override;
  void Receive(int from, double* values, size_t count) override;
  void ReceivePieces(int from, size_t count, const std::function<void(const double*, size_t)>& take) override;
  double LargestChange(double change) override;
  // Waits until everything sent has arrived.
  void Settle();

 private:
  // Half a megabyte: a part's blocks, hundreds of megabytes on a large
  // graph, come through a buffer of this size.
  static constexpr size_t kPieceValues = size_t{1} << 16;

  Cluster* cluster_;
  std::vector<double> piece_;
};

#endif
