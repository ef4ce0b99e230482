#include "driver/ClusterMessageExchange.h"

#include <algorithm>

#include "driver/Cluster.h"

// Both sides cut a Send alike, an empty one into one empty piece.
void ClusterMessageExchange::Send(int to, const double* values, size_t count) {
  size_t done = 0;
  do {
    const size_t piece = std::min(kPieceValues, count - done);
    cluster_->PostValues(to, values + done, piece);
    done += piece;
  } while (done < count);
}

void ClusterMessageExchange::Receive(int from, double* values, size_t count) {
  size_t done = 0;
  do {
    const size_t piece = std::min(kPieceValues, count - done);
    cluster_->ReceiveValues(from, values + done, piece);
    done += piece;
  } while (done < count);
}

void ClusterMessageExchange::ReceivePieces(int from, size_t count,
                                           const std::function<void(const double*, size_t)>& take) {
  piece_.resize(std::min(kPieceValues, count));
  size_t done = 0;
  do {
    const size_t piece = std::min(kPieceValues, count - done);
    cluster_->ReceiveValues(from, piece_.data(), piece);
    take(piece_.data(), piece);
    done += piece;
  } while (done < count);
}

double ClusterMessageExchange::LargestChange(double change) {
  cluster_->SettlePosted();
  return cluster_->LargestOf(change);
}

void ClusterMessageExchange::Settle() { cluster_->SettlePosted(); }
