// A process of a run that stops answering (stopped by a signal) ends the
// run, named on stderr, once the others have waited -mpitimeout for it; a
// process that is only busy never does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/Config.h"
#include "tests/TestUtil.h"
#include "tests/driver/ClusterTestUtil.h"
#include "tests/driver/ParseArgs.h"

namespace {

using testutil::kMpiexec;

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string TrainingFile(int num_sample) { return testutil::ClusterTrainingFile(num_sample, false); }

// The fields of /proc/PID/stat after the command name: [0] is the state,
// [1] the parent, [19] the start time.
std::vector<std::string> StatFields(pid_t pid) {
  const std::string stat = testutil::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  std::vector<std::string> fields;
  const size_t end = stat.rfind(')');
  if (end == std::string::npos) return fields;
  std::istringstream in(stat.substr(end + 1));
  std::string field;
  while (in >> field) fields.push_back(field);
  return fields;
}

// The rank that mpiexec gave the process, from its environment; -1 if none.
int RankOf(pid_t pid) {
  const std::string environ = testutil::ReadFile("/proc/" + std::to_string(pid) + "/environ");
  const std::string key = std::string("OMPI_COMM_WORLD_RANK=");
  size_t at = 0;
  while (at < environ.size()) {
    const size_t end = environ.find('\0', at);
    const std::string entry = environ.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (entry.compare(0, key.size(), key) == 0) return std::atoi(entry.c_str() + key.size());
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return -1;
}

// One mpiexec started in its own process group, and the processes it
// started. Whatever a test leaves running or stopped is killed at the end;
// a process is signalled only while its start time shows it is still the
// one found.
class Job {
 public:
  Job(const std::string& dir, int procs, const std::string& args) {
    const std::string command = "exec env ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 "
                                "OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 '" +
                                std::string(kMpiexec) + "' --oversubscribe -n " + std::to_string(procs) + " '" +
                                LANTHIX_BINARY + "' " + args + " >stdout.txt 2>stderr.txt";
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      if (chdir(dir.c_str()) == 0) execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  ~Job() {
    for (const Rank& rank : ranks_) {
      if (Same(rank)) {
        kill(rank.pid, SIGCONT);
        kill(rank.pid, SIGKILL);
      }
    }
    if (pid_ > 0 && !ended_) {
      kill(-pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }

  // Finds the processes of the run; false if they are not all there in time.
  bool FindRanks(int procs, double seconds) {
    const Clock::time_point start = Clock::now();
    while (Since(start) < seconds && !Ended()) {
      ranks_.clear();
      for (const std::string& name : testutil::ListDir("/proc")) {
        const pid_t pid = std::atoi(name.c_str());
        if (pid <= 0) continue;
        const std::vector<std::string> fields = StatFields(pid);
        if (fields.size() < 20 || std::atoi(fields[1].c_str()) != pid_) continue;
        const int rank = RankOf(pid);
        if (rank >= 0) ranks_.push_back({pid, rank, fields[19]});
      }
      if (static_cast<int>(ranks_.size()) == procs) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  pid_t PidOf(int rank) const {
    for (const Rank& r : ranks_) {
      if (r.rank == rank) return r.pid;
    }
    return -1;
  }

  // The state letter of a process found ("T" stopped, "Z" ended), or "" when
  // it is gone.
  std::string StateOf(int rank) const {
    for (const Rank& r : ranks_) {
      if (r.rank == rank && Same(r)) return StatFields(r.pid)[0];
    }
    return "";
  }

  void Signal(int rank, int signal) const {
    for (const Rank& r : ranks_) {
      if (r.rank == rank && Same(r)) kill(r.pid, signal);
    }
  }

  // True once mpiexec has ended; its exit status is then in status().
  bool Ended() {
    if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return ended_;
  }
  bool WaitEnd(double seconds) {
    const Clock::time_point start = Clock::now();
    while (!Ended() && Since(start) < seconds) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ended_;
  }
  int status() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

 private:
  struct Rank {
    pid_t pid;
    int rank;
    std::string start_time;
  };
  static bool Same(const Rank& rank) {
    const std::vector<std::string> fields = StatFields(rank.pid);
    return fields.size() >= 20 && fields[19] == rank.start_time;
  }

  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
  std::vector<Rank> ranks_;
};

class ClusterDeadlineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kMpiexec[0] == '\0') GTEST_SKIP() << "built without MPI";
  }
};

TEST_F(ClusterDeadlineTest, AStoppedProcessEndsTheRunAndIsNamed) {
  // A worker, and the lead, which the lowest worker names.
  for (int stopped : {2, 0}) {
    SCOPED_TRACE("process " + std::to_string(stopped) + " stopped");
    testutil::TempDir dir;
    testutil::WriteFile(dir.File("train.txt"), TrainingFile(1000));
    Job job(dir.path(), 3, "-est -trainfile train.txt -niter 1000000 -mpitimeout 2");
    ASSERT_TRUE(job.FindRanks(3, 60)) << testutil::ReadFile(dir.File("stderr.txt"));
    // Stopped while it trains.
    const Clock::time_point trained = Clock::now();
    while (testutil::ReadFile(dir.File("stdout.txt")).find("[Iter   2]") == std::string::npos && !job.Ended() &&
           Since(trained) < 60) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(job.Ended()) << testutil::ReadFile(dir.File("stderr.txt"));
    job.Signal(stopped, SIGSTOP);
    const Clock::time_point start = Clock::now();
    // A second to start asking, two for the timeout; the rest is slack for
    // a loaded machine. On a hang the Job kills everything.
    ASSERT_TRUE(job.WaitEnd(60)) << "the run goes on with process " << stopped << " stopped";
    const double took = Since(start);
    EXPECT_GE(took, 2.0);
    EXPECT_EQ(job.status(), 1);
    const std::string err = testutil::ReadFile(dir.File("stderr.txt"));
    const std::string named =
        "lanthix: process " + std::to_string(stopped) + " did not answer within 2 s; ending the run\n";
    const size_t at = err.find(named);
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find("did not answer", at + named.size()), std::string::npos) << "named twice: " << err;
    // MPI ends the stopped process too: it may be continued first, and
    // run a moment before the end reaches it.
    const auto gone = [](const std::string& state) { return state.empty() || state == "Z" || state == "X"; };
    const Clock::time_point ended = Clock::now();
    while (!gone(job.StateOf(stopped)) && Since(ended) < 10) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string state = job.StateOf(stopped);
    EXPECT_TRUE(gone(state)) << state;
  }
}

TEST_F(ClusterDeadlineTest, ABusyProcessIsNotTakenForALostOne) {
  // Process 0 waits three times the timeout for its training file, a named
  // pipe written late, while the workers wait for it to say how it went.
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("train.txt"), TrainingFile(30));
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  const std::string args = "-est -trainfile ARG -niter 3 -mpitimeout 1";
  const auto run = [&dir](const std::string& trainfile, const std::string& args) {
    std::string given = args;
    given.replace(given.find("ARG"), 3, trainfile);
    Job job(dir.path(), 3, given);
    const bool ended = job.WaitEnd(120);
    EXPECT_TRUE(ended) << "the run did not end";
    return std::make_pair(ended ? job.status() : -1, testutil::ReadFile(dir.File("stdout.txt")) + "\n--\n" +
                                                         testutil::ReadFile(dir.File("stderr.txt")));
  };
  const auto by_path = run("train.txt", args);
  ASSERT_EQ(by_path.first, 0) << by_path.second;
  std::thread writer([&dir] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // Written only once process 0 reads, so that a run that never does
    // cannot block the test.
    const Clock::time_point start = Clock::now();
    int fd = -1;
    while ((fd = open(dir.File("fifo").c_str(), O_WRONLY | O_NONBLOCK)) < 0 && Since(start) < 60) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (fd < 0) return;
    fcntl(fd, F_SETFL, 0);
    const std::string text = testutil::ReadFile(dir.File("train.txt"));
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
  });
  const auto late = run("fifo", args);
  writer.join();
  EXPECT_EQ(late.first, 0) << late.second;
  // The same outputs, up to the file's name in the messages.
  std::string expected = by_path.second;
  for (size_t at = expected.find("train.txt"); at != std::string::npos; at = expected.find("train.txt", at)) {
    expected.replace(at, 9, "fifo");
  }
  EXPECT_EQ(late.second, expected);
}

// -mpitimeout takes whole seconds from 1 up, and says why it refuses others.
TEST(MpiTimeoutOptionTest, TakesWholePositiveSeconds) {
  struct Case {
    std::vector<std::string> args;
    int seconds;  // 0: refused
  };
  const std::vector<Case> cases = {
      {{"-est"}, 300},
      {{"-est", "-mpitimeout", "2"}, 2},
      {{"-est", "-mpitimeout", "2147483647"}, INT_MAX},
      {{"-est", "-mpitimeout", "0"}, 0},
      {{"-est", "-mpitimeout", "-5"}, 0},
      {{"-est", "-mpitimeout", "+5"}, 0},
      {{"-est", "-mpitimeout", " 5"}, 0},
      {{"-est", "-mpitimeout", "5s"}, 0},
      {{"-est", "-mpitimeout", "2.5"}, 0},
      {{"-est", "-mpitimeout", ""}, 0},
      {{"-est", "-mpitimeout", "2147483648"}, 0},
      {{"-est", "-mpitimeout", "99999999999999999999"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    Config config;
    const bool accepted = testutil::ParseArgs(c.args, &config);
    EXPECT_EQ(accepted, c.seconds != 0);
    if (accepted) {
      EXPECT_EQ(config.mpitimeout, c.seconds);
    } else {
      EXPECT_EQ(config.error, "-mpitimeout " + c.args.back() + ": not a whole number of seconds from 1 to 2147483647");
    }
  }
  // The program prints the reason, then the help text.
  testutil::TempDir dir;
  const testutil::RunResult run = testutil::RunProgram(dir.path(), {"-est", "-mpitimeout", "0"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "lanthix: -mpitimeout 0: not a whole number of seconds from 1 to 2147483647\n" +
                         testutil::ReadFile(LANTHIX_SOURCE_DIR "/tests/driver/golden/help.txt"));
  EXPECT_EQ(run.out, "");
}

}  // namespace
