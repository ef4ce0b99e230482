#ifndef LANTHIX_GRAPH_NEIGHBORLIST_H
#define LANTHIX_GRAPH_NEIGHBORLIST_H

#include <cstddef>
#include <vector>

// A node's entries one per neighbour: its neighbours, or where it delivers
// to each. Half the size of a std::vector, and no heap block of its own once
// the graph is built: while a graph is being built a list grows in a heap
// array it owns, and the graph then moves the entries into its pool
// (MoveTo), or lends the list room from the start (Borrow). Millions
// of factors with two entries each would otherwise cost a heap block apiece.
template <typename T>
class NeighborList {
 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  NeighborList() = default;
  NeighborList(const NeighborList&) = delete;
  NeighborList& operator=(const NeighborList&) = delete;
  ~NeighborList() { ReleaseOwned(); }

  std::size_t size() const { return static_cast<std::size_t>(size_); }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t k) { return data_[k]; }
  const T& operator[](std::size_t k) const { return data_[k]; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

  void push_back(const T& value) {
    if (size_ == Room()) Grow();
    data_[size_++] = value;
  }
  // From now on the entries live at storage, which has room for `room`
  // entries and outlives the list; the current entries are copied there.
  void Borrow(T* storage, int room) {
    for (int k = 0; k < size_; ++k) storage[k] = data_[k];
    ReleaseOwned();
    data_ = storage;
    capacity_ = -room;
  }
  // Moves the entries to storage, exactly size() entries long.
  void MoveTo(T* storage) { Borrow(storage, size_); }
  bool borrowed() const { return capacity_ < 0; }
  // Entries the list holds before it must grow.
  int room() const { return Room(); }

  bool operator==(const std::vector<T>& other) const {
    if (other.size() != size()) return false;
    for (int k = 0; k < size_; ++k) {
      if (!(data_[k] == other[k])) return false;
    }
    return true;
  }

 private:
  int Room() const { return capacity_ < 0 ? -capacity_ : capacity_; }
  void Grow() {
    const int room = Room() < 2 ? 4 : 2 * Room();
    T* grown = new T[room];
    for (int k = 0; k < size_; ++k) grown[k] = data_[k];
    ReleaseOwned();
    data_ = grown;
    capacity_ = room;
  }
  void ReleaseOwned() {
    if (capacity_ > 0) delete[] data_;
    capacity_ = 0;
  }

  T* data_ = nullptr;
  int size_ = 0;
  // Room at data_: positive when the list owns the array, negative when the
  // graph lent it.
  int capacity_ = 0;
};

#endif
