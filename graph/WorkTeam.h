#ifndef LANTHIX_GRAPH_WORKTEAM_H
#define LANTHIX_GRAPH_WORKTEAM_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of threads that work on one task at a time. The caller of
// RunOnAll is member 0; the other members wait for the next task in
// between. Inside a task, Sync is a barrier over all members, cheap enough
// to separate steps of a few microseconds.
class WorkTeam {
 public:
  // A size below 1 is taken as 1: the caller alone, no thread started.
  explicit WorkTeam(int size);
  ~WorkTeam();
  WorkTeam(const WorkTeam&) = delete;
  WorkTeam& operator=(const WorkTeam&) = delete;

  int size() const { return size_; }
  // The size a user's thread count asks for: 0 means every core.
  static int SizeFor(int requested);
  // The threads worth starting for size: no more than there are cores
  // this process may run on, since the others would only wait for them at
  // each barrier (size itself when the cores are not known).
  static int Useful(int size);
  // The cores of the machine, and those of them this process may run on
  // (its affinity, which a launcher such as mpiexec may have narrowed); 0
  // when not known.
  static int MachineCores();
  static int AllowedCores();
  // Runs task(member) on every member at once and returns when all have
  // returned. The task must not throw: a member that leaves early would
  // leave the others waiting at their next Sync.
  void RunOnAll(const std::function<void(int member)>& task);
  // Within a task: returns once every member has called it; what a member
  // wrote before it is seen by every member after it.
  void Sync();

 private:
  void Serve(int member);

  const int size_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(int)>* task_ = nullptr;
  long long started_ = 0;  // tasks handed out
  std::atomic<long long> posted_{0};  // started_, for members that look without the lock
  int running_ = 0;        // members other than 0 still on the task
  bool quit_ = false;
  std::atomic<int> arrived_{0};
  std::atomic<unsigned> phase_{0};
};

#endif
