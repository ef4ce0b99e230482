#ifndef LANTHIX_DRIVER_CLUSTER_H
#define LANTHIX_DRIVER_CLUSTER_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// The processes of one run and the messages between them; the only place
// that knows about MPI. A run started without an MPI launcher, or a build
// without MPI, is a single process (rank 0 of 1) and never initialises MPI,
// so it pays nothing at start-up. Every collective call must be made by all
// processes in the same order; a failed transfer ends the whole job.
//
// No wait for another process is endless. A process waiting longer than a
// second asks the others whether they are there, and every process answers
// at once, from a thread of its own, even while it computes or reads: so a
// process that is merely busy, however long, is never taken for a lost one.
// One that leaves a question unanswered for the timeout (stopped by a
// signal, or behind a dead link) is named on stderr, once, and the run ends
// with exit status 1; every process ends within twice the timeout and a
// second, though mpiexec itself learns of a host behind a dead link only
// when the kernel gives up on its connection. The deadline is for a process
// that cannot answer at all: one whose computation loops forever still
// answers from its thread.
class Cluster {
 public:
  Cluster();
  Cluster(const Cluster&) = delete;
  Cluster& operator=(const Cluster&) = delete;
  ~Cluster();

  // Joins the launcher's job when the environment shows one. False, with
  // the reason on stderr, when that fails. Joining itself has no deadline:
  // MPI gives none.
  bool Start(int* argc, char*** argv);
  // Leaves the job; every process must call it before it exits. It first
  // waits, with the deadline, for every other process to get there: leaving
  // MPI would wait for a lost one forever.
  void Stop();
  // Ends every process of the job with status: for a failure one process
  // meets alone, where the others would wait for it forever. Returns only
  // in a single process.
  void Abort(int status);
  // The seconds (at least 1) a process may leave a question unanswered
  // before the run ends; 300 until this is called.
  void SetTimeout(int seconds);

  int rank() const { return rank_; }
  int size() const { return size_; }

  // Process 0's values replace everyone else's.
  void Broadcast(int* values, int count);
  void Broadcast(double* values, int count);
  // Point to point, between process 0 and one worker either way: the
  // length, then the bytes in pieces that MPI's int counts can carry.
  void Send(int to, const char* bytes, long long length);
  void Receive(int from, std::vector<char>* bytes);
  // Element-wise sums over all processes land in process 0's values; the
  // others' values are left as they were. Process 0 adds in one fixed
  // order, from the last process down: v0 + (v1 + (... + v[P-1])).
  void SumToRoot(double* values, int count);
  // Process 0 gets every process's text in rank order, its own first; the
  // others get nothing.
  void GatherText(const std::string& text, std::vector<std::string>* all);

  // Values between any two processes, which arrive in the order they were
  // posted. PostValues copies them and returns at once, so that two
  // processes may post to each other before either receives; the copies
  // are kept until SettlePosted, which waits for all of them to arrive.
  void PostValues(int to, const double* values, size_t count);
  // As PostValues, without a copy: returns once the values have left.
  void SendValues(int to, const double* values, size_t count);
  // As PostValues, without a copy: the values must stay as they are until
  // SettlePosted.
  void StartValues(int to, const double* values, size_t count);
  void ReceiveValues(int from, double* values, size_t count);
  void SettlePosted();
  // The largest of every process's value, on every process.
  double LargestOf(double value);

 private:
  static constexpr long long kPieceBytes = 1LL << 30;
  static constexpr size_t kPieceValues = size_t{1} << 27;

  // The waits and the questions between processes (Cluster.cpp).
  class Watch;

  int rank_ = 0;
  int size_ = 1;
  bool started_ = false;
  std::unique_ptr<Watch> watch_;  // with more than one process only
};

#endif
