#ifndef LANTHIX_GRAPH_MESSAGELIST_H
#define LANTHIX_GRAPH_MESSAGELIST_H

#include <cstddef>

// A node's message buffers, one per neighbour, side by side in the graph's
// message pool: buffer k is the `stride` doubles from base() + k * stride.
// Until the graph lays them out every buffer is null. One pointer per node
// instead of one per buffer, and a pass reads a node's messages as one run
// of memory.
class MessageList {
 public:
  class Iterator {
   public:
    Iterator(double* at, int stride) : at_(at), stride_(stride) {}
    double* operator*() const { return at_; }
    Iterator& operator++() {
      if (at_ != nullptr) at_ += stride_;
      ++count_;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return count_ != other.count_; }
    Iterator& Skip(int n) {
      count_ = n;
      return *this;
    }

   private:
    double* at_;
    int stride_;
    int count_ = 0;
  };

  MessageList() = default;
  MessageList(const MessageList&) = delete;
  MessageList& operator=(const MessageList&) = delete;

  std::size_t size() const { return static_cast<std::size_t>(size_); }
  bool empty() const { return size_ == 0; }
  double* operator[](std::size_t k) const {
    return base_ == nullptr ? nullptr : base_ + k * static_cast<std::size_t>(stride_);
  }
  double* base() const { return base_; }
  Iterator begin() const { return Iterator(base_, stride_); }
  Iterator end() const { return Iterator(nullptr, stride_).Skip(size_); }

  // One buffer more, placed with the others by the next PlaceAt.
  void Add() { ++size_; }
  void PlaceAt(double* base, int stride) {
    base_ = base;
    stride_ = stride;
  }

 private:
  double* base_ = nullptr;
  int size_ = 0;
  int stride_ = 0;
};

#endif
