#include "driver/ClusterMessageExchange.h"

#include "driver/Cluster.h"

void ClusterMessageExchange::Send(int to, const double* values, size_t count) {
  cluster_->PostValues(to, values, count);
}

void ClusterMessageExchange::SendAndWait(int to, const double* values, size_t count) {
  cluster_->SendValues(to, values, count);
}

void ClusterMessageExchange::Post(int to, const double* values, size_t count) {
  cluster_->StartValues(to, values, count);
}

void ClusterMessageExchange::WaitPosted() { cluster_->SettlePosted(); }

void ClusterMessageExchange::Receive(int from, double* values, size_t count) {
  cluster_->ReceiveValues(from, values, count);
}

double ClusterMessageExchange::LargestChange(double change) {
  cluster_->SettlePosted();
  return cluster_->LargestOf(change);
}

void ClusterMessageExchange::Settle() { cluster_->SettlePosted(); }
