#include "driver/Cluster.h"
#include "driver/ValuePieces.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#ifdef LANTHIX_WITH_MPI
#include <mpi.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#endif

namespace {

// The variables the common launchers set in every process they start.
bool LaunchedByMpi() {
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"}) {
    if (std::getenv(name) != nullptr) return true;
  }
  return false;
}

}  // namespace

#ifdef LANTHIX_WITH_MPI

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration span) { return std::chrono::duration<double>(span).count(); }

// The run's own point-to-point messages, on MPI_COMM_WORLD.
constexpr int kShareTag = 0;
constexpr int kSumTag = 1;
constexpr int kValueTag = 2;
// The questions and answers, on a communicator of their own.
constexpr int kAskTag = 0;
constexpr int kAnswerTag = 1;
// Sent by the process that names a lost one, to all the others, before it
// ends the run.
constexpr int kEndTag = 2;
const char kByte = 0;

// A wait tests its request without pause for kSpin, which keeps the many
// short waits of an iteration (a few milliseconds on small data) as fast as
// MPI's blocking calls; after that it sleeps between tests, each pause twice
// the last up to kLongestPause, which bounds what a long wait adds.
constexpr double kSpin = 0.01;
constexpr std::chrono::microseconds kFirstPause(50);
constexpr std::chrono::microseconds kLongestPause(500);
// A wait longer than kQuiet asks the others whether they are there, and
// asks each again kQuiet after its last answer.
constexpr double kQuiet = 1.0;
// How often the answering thread looks for questions.
constexpr std::chrono::milliseconds kAnswerPause(10);

}  // namespace

// Every wait for another process is a non-blocking MPI call tested in a
// loop, so that it can end. While a wait lasts, this process asks the others
// whether they are there, with one-byte messages on a duplicate of the
// world's communicator, and every process answers from its answering thread
// whatever its main thread does (MPI_THREAD_SERIALIZED: a mutex keeps the two
// threads' MPI calls apart). A question left unanswered for the timeout names
// its process, and the run ends. Only the lowest-ranked of the processes that
// wait reports: a lower one that keeps asking this one sees the same silence.
// The one that reports tells the others first, and a process so told names
// no one: MPI's ending of the run can take longer than the timeout (a host
// behind a dead link holds mpiexec until the kernel gives up on it), and in
// that time the others would name the lost process again, or name the
// reporter, which the ending took first.
class Cluster::Watch {
 public:
  // Collective: duplicates the communicator.
  Watch(int rank, int size, bool threaded)
      : rank_(rank), size_(size), answers_(size), bytes_(size), asked_(size), asked_by_(size) {
    MPI_Comm_dup(MPI_COMM_WORLD, &comm_);
    // Nothing asked yet: the first question may go at once.
    std::fill(asked_.begin(), asked_.end(), Clock::now() - std::chrono::hours(1));
    std::fill(asked_by_.begin(), asked_by_.end(), Clock::now() - std::chrono::hours(1));
    std::fill(answers_.begin(), answers_.end(), MPI_REQUEST_NULL);
    if (threaded) answerer_ = std::thread([this] { Answer(); });
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  ~Watch() { StopAnswering(); }

  // Starts the request that begin makes and waits for it to complete.
  template <typename Begin>
  void Await(Begin begin) {
    MPI_Request request;
    {
      std::lock_guard<std::mutex> lock(mpi_);
      begin(&request);
    }
    Wait(&request);
  }

  // Starts the request that begin makes on a buffer that holds values, and
  // keeps both until Settle.
  template <typename Begin>
  void Keep(const double* values, size_t count, Begin begin) {
    std::lock_guard<std::mutex> lock(mpi_);
    kept_.emplace_back();
    Kept& kept = kept_.back();
    if (!spare_.empty()) {
      kept.values = std::move(spare_.back());
      spare_.pop_back();
    }
    kept.values.assign(values, values + count);
    begin(kept.values.data(), &kept.request);
  }

  // Starts the request that begin makes on the caller's buffer, and keeps
  // it until Settle.
  template <typename Begin>
  void Track(Begin begin) {
    std::lock_guard<std::mutex> lock(mpi_);
    kept_.emplace_back();
    begin(&kept_.back().request);
  }

  // Waits for every kept request; their buffers serve the next ones.
  void Settle() {
    for (Kept& kept : kept_) Wait(&kept.request);
    for (Kept& kept : kept_) {
      if (kept.values.capacity() > 0) spare_.push_back(std::move(kept.values));
    }
    kept_.clear();
  }

  // Once every process has got to the end: no more questions are answered.
  void Finish() {
    StopAnswering();
    std::lock_guard<std::mutex> lock(mpi_);
    for (MPI_Request& answer : answers_) {
      if (answer == MPI_REQUEST_NULL) continue;
      MPI_Cancel(&answer);
      MPI_Wait(&answer, MPI_STATUS_IGNORE);
    }
    MPI_Comm_free(&comm_);
  }

  void Abort(int status) {
    std::lock_guard<std::mutex> lock(mpi_);
    MPI_Abort(MPI_COMM_WORLD, status);
  }

  int timeout = 300;

 private:
  void Wait(MPI_Request* request) {
    const Clock::time_point start = Clock::now();
    std::chrono::microseconds pause(0);
    for (;;) {
      int done = 0;
      {
        std::lock_guard<std::mutex> lock(mpi_);
        MPI_Test(request, &done, MPI_STATUS_IGNORE);
        if (!done && !answerer_.joinable()) AnswerQuestions();
      }
      if (done) return;
      const double waited = Seconds(Clock::now() - start);
      if (waited < kSpin) continue;
      if (waited >= kQuiet) AskOthers();
      pause = std::min(kLongestPause, std::max(kFirstPause, 2 * pause));
      std::this_thread::sleep_for(pause);
    }
  }

  // Collects the answers that came, asks again where the last answer is
  // older than kQuiet, and ends the run on a question older than the timeout.
  void AskOthers() {
    std::lock_guard<std::mutex> lock(mpi_);
    const Clock::time_point now = Clock::now();
    int silent = -1;
    for (int p = 0; p < size_; ++p) {
      if (p == rank_) continue;
      if (answers_[p] != MPI_REQUEST_NULL) {
        int done = 0;
        MPI_Test(&answers_[p], &done, MPI_STATUS_IGNORE);
        if (!done) {
          if (silent < 0 && Seconds(now - asked_[p]) >= timeout) silent = p;
          continue;
        }
      }
      if (Seconds(now - asked_[p]) < kQuiet) continue;
      MPI_Request question;
      MPI_Isend(&kByte, 1, MPI_CHAR, p, kAskTag, comm_, &question);
      MPI_Request_free(&question);
      MPI_Irecv(&bytes_[p], 1, MPI_CHAR, p, kAnswerTag, comm_, &answers_[p]);
      asked_[p] = now;
    }
    if (told_) {
      // The teller's ending of the run reaches this process in time;
      // should it not, this process ends itself, a timeout later.
      if (Seconds(now - told_at_) >= timeout) MPI_Abort(MPI_COMM_WORLD, 1);
      return;
    }
    if (silent < 0 || LowerRankReports(silent, now)) return;
    for (int p = 0; p < size_; ++p) {
      if (p == rank_) continue;
      MPI_Request end;
      MPI_Isend(&kByte, 1, MPI_CHAR, p, kEndTag, comm_, &end);
      MPI_Request_free(&end);
    }
    std::fprintf(stderr, "lanthix: process %d did not answer within %d s; ending the run\n", silent, timeout);
    // MPI ends every process, the silent one too (a stopped process takes
    // SIGKILL), without waiting for any of them.
    MPI_Abort(MPI_COMM_WORLD, 1);
  }

  // True while a lower-ranked process other than the silent one asked this
  // one lately: it waits too, and names the same process. It gets one more
  // timeout to do so, in case it sees otherwise.
  bool LowerRankReports(int silent, Clock::time_point now) const {
    if (Seconds(now - asked_[silent]) >= 2.0 * timeout) return false;
    for (int p = 0; p < rank_; ++p) {
      if (p != silent && Seconds(now - asked_by_[p]) < 3 * kQuiet) return true;
    }
    return false;
  }

  // Answers every question that has come, and takes in a notice that
  // another process ends the run; the caller holds mpi_.
  void AnswerQuestions() {
    for (;;) {
      int flag = 0;
      MPI_Status status;
      MPI_Iprobe(MPI_ANY_SOURCE, kEndTag, comm_, &flag, &status);
      if (!flag) break;
      char byte = 0;
      MPI_Recv(&byte, 1, MPI_CHAR, status.MPI_SOURCE, kEndTag, comm_, MPI_STATUS_IGNORE);
      if (!told_) told_at_ = Clock::now();
      told_ = true;
    }
    for (;;) {
      int flag = 0;
      MPI_Status status;
      MPI_Iprobe(MPI_ANY_SOURCE, kAskTag, comm_, &flag, &status);
      if (!flag) return;
      const int from = status.MPI_SOURCE;
      char byte = 0;
      MPI_Recv(&byte, 1, MPI_CHAR, from, kAskTag, comm_, MPI_STATUS_IGNORE);
      asked_by_[from] = Clock::now();
      MPI_Request answer;
      MPI_Isend(&kByte, 1, MPI_CHAR, from, kAnswerTag, comm_, &answer);
      MPI_Request_free(&answer);
    }
  }

  // The answering thread.
  void Answer() {
    while (!stopping_) {
      {
        std::lock_guard<std::mutex> lock(mpi_);
        AnswerQuestions();
      }
      std::this_thread::sleep_for(kAnswerPause);
    }
  }

  void StopAnswering() {
    stopping_ = true;
    if (answerer_.joinable()) answerer_.join();
  }

  struct Kept {
    MPI_Request request = MPI_REQUEST_NULL;
    std::vector<double> values;
  };

  const int rank_;
  const int size_;
  // The main thread's sends under way, and buffers of sends done.
  std::deque<Kept> kept_;
  std::vector<std::vector<double>> spare_;
  MPI_Comm comm_;
  std::mutex mpi_;
  std::thread answerer_;
  std::atomic<bool> stopping_{false};
  // Per process, under mpi_: the pending answer to this process's question,
  // its byte, when the question went out, and when that process last asked.
  std::vector<MPI_Request> answers_;
  std::vector<char> bytes_;
  std::vector<Clock::time_point> asked_;
  std::vector<Clock::time_point> asked_by_;
  // Under mpi_: whether, and since when, another process ends the run.
  bool told_ = false;
  Clock::time_point told_at_;
};

Cluster::Cluster() = default;
Cluster::~Cluster() { Stop(); }

bool Cluster::Start(int* argc, char*** argv) {
  if (started_ || !LaunchedByMpi()) return true;
  int threads = MPI_THREAD_SINGLE;
  if (MPI_Init_thread(argc, argv, MPI_THREAD_SERIALIZED, &threads) != MPI_SUCCESS) {
    std::fprintf(stderr, "lanthix: cannot join the MPI job\n");
    return false;
  }
  started_ = true;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
  MPI_Comm_size(MPI_COMM_WORLD, &size_);
  // Without a second thread only a process that waits answers; one that
  // computes longer than the timeout is then taken for a lost one.
  if (size_ > 1) watch_ = std::make_unique<Watch>(rank_, size_, threads >= MPI_THREAD_SERIALIZED);
  return true;
}

void Cluster::Stop() {
  if (!started_) return;
  if (watch_ != nullptr) {
    watch_->Await([](MPI_Request* request) { MPI_Ibarrier(MPI_COMM_WORLD, request); });
    watch_->Finish();
    watch_.reset();
  }
  started_ = false;
  MPI_Finalize();
}

void Cluster::Abort(int status) {
  if (watch_ != nullptr) watch_->Abort(status);
}

void Cluster::SetTimeout(int seconds) {
  if (watch_ != nullptr) watch_->timeout = seconds;
}

void Cluster::Broadcast(int* values, int count) {
  if (size_ == 1) return;
  watch_->Await([&](MPI_Request* request) { MPI_Ibcast(values, count, MPI_INT, 0, MPI_COMM_WORLD, request); });
}

void Cluster::Broadcast(double* values, int count) {
  if (size_ == 1) return;
  watch_->Await([&](MPI_Request* request) { MPI_Ibcast(values, count, MPI_DOUBLE, 0, MPI_COMM_WORLD, request); });
}

void Cluster::Send(int to, const char* bytes, long long length) {
  watch_->Await([&](MPI_Request* request) {
    MPI_Isend(&length, 1, MPI_LONG_LONG, to, kShareTag, MPI_COMM_WORLD, request);
  });
  for (long long done = 0; done < length; done += kPieceBytes) {
    const int piece = static_cast<int>(std::min<long long>(kPieceBytes, length - done));
    watch_->Await([&](MPI_Request* request) {
      MPI_Isend(bytes + done, piece, MPI_BYTE, to, kShareTag, MPI_COMM_WORLD, request);
    });
  }
}

void Cluster::Receive(int from, std::vector<char>* bytes) {
  long long length = 0;
  watch_->Await([&](MPI_Request* request) {
    MPI_Irecv(&length, 1, MPI_LONG_LONG, from, kShareTag, MPI_COMM_WORLD, request);
  });
  bytes->assign(static_cast<size_t>(length), 0);
  for (long long done = 0; done < length; done += kPieceBytes) {
    const int piece = static_cast<int>(std::min<long long>(kPieceBytes, length - done));
    watch_->Await([&](MPI_Request* request) {
      MPI_Irecv(bytes->data() + done, piece, MPI_BYTE, from, kShareTag, MPI_COMM_WORLD, request);
    });
  }
}

void Cluster::SumToRoot(double* values, int count) {
  if (size_ == 1) return;
  if (rank_ != 0) {
    watch_->Await([&](MPI_Request* request) {
      MPI_Isend(values, count, MPI_DOUBLE, 0, kSumTag, MPI_COMM_WORLD, request);
    });
    return;
  }
  // The order of MPI's linear reduction, which its blocking reduce takes
  // with two or three processes: the sum starts as the last process's
  // values, and each lower process's values are added to it in turn.
  std::vector<double> sum(count), part(count);
  const auto receive = [&](double* into, int from) {
    watch_->Await([&](MPI_Request* request) {
      MPI_Irecv(into, count, MPI_DOUBLE, from, kSumTag, MPI_COMM_WORLD, request);
    });
  };
  receive(sum.data(), size_ - 1);
  for (int p = size_ - 2; p > 0; --p) {
    receive(part.data(), p);
    for (int i = 0; i < count; ++i) sum[i] += part[i];
  }
  for (int i = 0; i < count; ++i) values[i] = sum[i] + values[i];
}

void Cluster::GatherText(const std::string& text, std::vector<std::string>* all) {
  all->clear();
  if (size_ == 1) {
    all->push_back(text);
    return;
  }
  int length = static_cast<int>(text.size());
  std::vector<int> lengths(rank_ == 0 ? size_ : 0);
  watch_->Await([&](MPI_Request* request) {
    MPI_Igather(&length, 1, MPI_INT, lengths.data(), 1, MPI_INT, 0, MPI_COMM_WORLD, request);
  });
  std::vector<int> starts(lengths.size());
  int total = 0;
  for (size_t p = 0; p < lengths.size(); ++p) {
    starts[p] = total;
    total += lengths[p];
  }
  std::vector<char> joined(total);
  watch_->Await([&](MPI_Request* request) {
    MPI_Igatherv(text.data(), length, MPI_CHAR, joined.data(), lengths.data(), starts.data(), MPI_CHAR, 0,
                 MPI_COMM_WORLD, request);
  });
  for (size_t p = 0; p < lengths.size(); ++p) all->emplace_back(joined.data() + starts[p], lengths[p]);
}

void Cluster::PostValues(int to, const double* values, size_t count) {
  // In pieces that MPI's int counts carry; the receiver cuts alike.
  ForEachValuePiece(kPieceValues, count, [&](size_t at, size_t piece) {
    watch_->Keep(values + at, piece, [&](const double* kept, MPI_Request* request) {
      MPI_Isend(kept, static_cast<int>(piece), MPI_DOUBLE, to, kValueTag, MPI_COMM_WORLD, request);
    });
  });
}

void Cluster::SendValues(int to, const double* values, size_t count) {
  ForEachValuePiece(kPieceValues, count, [&](size_t at, size_t piece) {
    watch_->Await([&](MPI_Request* request) {
      MPI_Isend(values + at, static_cast<int>(piece), MPI_DOUBLE, to, kValueTag, MPI_COMM_WORLD, request);
    });
  });
}

void Cluster::StartValues(int to, const double* values, size_t count) {
  ForEachValuePiece(kPieceValues, count, [&](size_t at, size_t piece) {
    watch_->Track([&](MPI_Request* request) {
      MPI_Isend(values + at, static_cast<int>(piece), MPI_DOUBLE, to, kValueTag, MPI_COMM_WORLD, request);
    });
  });
}

void Cluster::ReceiveValues(int from, double* values, size_t count) {
  ForEachValuePiece(kPieceValues, count, [&](size_t at, size_t piece) {
    watch_->Await([&](MPI_Request* request) {
      MPI_Irecv(values + at, static_cast<int>(piece), MPI_DOUBLE, from, kValueTag, MPI_COMM_WORLD, request);
    });
  });
}

void Cluster::SettlePosted() {
  if (watch_ != nullptr) watch_->Settle();
}

double Cluster::LargestOf(double value) {
  if (size_ == 1) return value;
  double largest = value;
  watch_->Await([&](MPI_Request* request) {
    MPI_Iallreduce(&value, &largest, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD, request);
  });
  return largest;
}

#else

// Built without MPI: one process, whatever started it.
class Cluster::Watch {};

Cluster::Cluster() = default;
Cluster::~Cluster() = default;

bool Cluster::Start(int*, char***) {
  if (LaunchedByMpi()) {
    const char* size = std::getenv("OMPI_COMM_WORLD_SIZE");
    if (size != nullptr && std::atoi(size) > 1) {
      std::fprintf(stderr, "lanthix: built without MPI; every process trains alone\n");
    }
  }
  return true;
}

void Cluster::Stop() {}
void Cluster::Abort(int) {}
void Cluster::SetTimeout(int) {}
void Cluster::Broadcast(int*, int) {}
void Cluster::Broadcast(double*, int) {}
void Cluster::Send(int, const char*, long long) {}
void Cluster::Receive(int, std::vector<char>* bytes) { bytes->clear(); }
void Cluster::SumToRoot(double*, int) {}

void Cluster::GatherText(const std::string& text, std::vector<std::string>* all) {
  all->assign(1, text);
}

void Cluster::PostValues(int, const double*, size_t) {}
void Cluster::SendValues(int, const double*, size_t) {}
void Cluster::StartValues(int, const double*, size_t) {}
void Cluster::ReceiveValues(int, double*, size_t) {}
void Cluster::SettlePosted() {}
double Cluster::LargestOf(double value) { return value; }

#endif
