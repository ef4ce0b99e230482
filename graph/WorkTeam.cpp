#include "graph/WorkTeam.h"

#include <sched.h>

namespace {

// Spins before a waiting member gives its core away: a barrier between
// steps is usually over within a few microseconds.
const int kSpins = 4000;

// Tells the processor a loop is spinning, which spares the core its
// sibling's share and the memory order machinery a flush.
inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

WorkTeam::WorkTeam(int size) : size_(size < 1 ? 1 : size) {
  threads_.reserve(size_ - 1);
  for (int member = 1; member < size_; ++member) threads_.emplace_back([this, member] { Serve(member); });
}

WorkTeam::~WorkTeam() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

int WorkTeam::SizeFor(int requested) {
  if (requested > 0) return requested;
  const int cores = MachineCores();
  return cores > 0 ? cores : 1;
}

int WorkTeam::Useful(int size) {
  const int allowed = AllowedCores();
  const int cores = allowed > 0 ? allowed : MachineCores();
  return cores > 0 && size > cores ? cores : size;
}

int WorkTeam::MachineCores() { return static_cast<int>(std::thread::hardware_concurrency()); }

int WorkTeam::AllowedCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 0;
  return CPU_COUNT(&set);
}

void WorkTeam::RunOnAll(const std::function<void(int member)>& task) {
  if (size_ == 1) {
    task(0);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = &task;
    running_ = size_ - 1;
    ++started_;
    posted_.store(started_, std::memory_order_release);
  }
  wake_.notify_all();
  task(0);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return running_ == 0; });
  task_ = nullptr;
}

void WorkTeam::Serve(int member) {
  long long seen = 0;
  for (;;) {
    // The tasks of a graph's run follow each other within microseconds (a
    // pass, a chunk of tables): a member looks for the next one a while
    // before it sleeps, which a wake-up would cost many times over.
    for (int spins = 0; spins < kSpins && posted_.load(std::memory_order_acquire) == seen; ++spins) {
      SpinPause();
    }
    const std::function<void(int)>* task = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return quit_ || started_ != seen; });
      if (quit_) return;
      seen = started_;
      task = task_;
    }
    (*task)(member);
    std::lock_guard<std::mutex> lock(mutex_);
    if (--running_ == 0) done_.notify_one();
  }
}

void WorkTeam::Sync() {
  if (size_ == 1) return;
  const unsigned phase = phase_.load(std::memory_order_acquire);
  if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == size_) {
    // The last to arrive opens the barrier; the count is back at 0 before
    // anybody can arrive at the next one.
    arrived_.store(0, std::memory_order_relaxed);
    phase_.store(phase + 1, std::memory_order_release);
    return;
  }
  for (int spins = 0; phase_.load(std::memory_order_acquire) == phase; ++spins) {
    if (spins >= kSpins) {
      std::this_thread::yield();
    } else {
      SpinPause();
    }
  }
}
