/*
 * Carries a graph part's messages over the cluster as runs of bounded pieces, sent and received in
 * the same order. The sending methods differ only in the cluster call made for each piece, so one
 * receiving side serves them all. Both ends must therefore agree on the count beforehand.
 */
#include "driver/ClusterMessageExchange.h"

#include <algorithm>

#include "driver/Cluster.h"
#include "driver/ValuePieces.h"

// Both sides cut every message alike, whichever way it was sent: it is
// received piece by piece.
void ClusterMessageExchange::Send(int to, const double* values, size_t count) {
  ForEachValuePiece(kPieceValues, count, [&](size_t at, size_t n) { cluster_->PostValues(to, values + at, n); });
}

void ClusterMessageExchange::SendAndWait(int to, const double* values, size_t count) {
  ForEachValuePiece(kPieceValues, count, [&](size_t at, size_t n) { cluster_->SendValues(to, values + at, n); });
}

void ClusterMessageExchange::Post(int to, const double* values, size_t count) {
  ForEachValuePiece(kPieceValues, count, [&](size_t at, size_t n) { cluster_->StartValues(to, values + at, n); });
}

void ClusterMessageExchange::WaitPosted() { cluster_->SettlePosted(); }

void ClusterMessageExchange::Receive(int from, double* values, size_t count) {
  ForEachValuePiece(kPieceValues, count, [&](size_t at, size_t n) { cluster_->ReceiveValues(from, values + at, n); });
}

void ClusterMessageExchange::ReceivePieces(int from, size_t count,
                                           const std::function<void(const double*, size_t)>& take) {
  // Room for the largest piece: 1000 values need 1000 slots, 100000 only 65536.
  piece_.resize(std::min(kPieceValues, count));
  ForEachValuePiece(kPieceValues, count, [&](size_t, size_t n) {
    cluster_->ReceiveValues(from, piece_.data(), n);
    // The next piece overwrites this buffer, so take must use or copy the values before it
    // returns.
    take(piece_.data(), n);
  });
}

double ClusterMessageExchange::LargestChange(double change) {
  cluster_->SettlePosted();
  return cluster_->LargestOf(change);
}

void ClusterMessageExchange::Settle() { cluster_->SettlePosted(); }
