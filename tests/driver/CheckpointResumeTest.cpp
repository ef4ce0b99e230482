// A run that keeps checkpoints and is stopped after any iteration, then
// resumed with the same options, must end on the bytes of a run never
// stopped; a checkpoint that does not fit the run is refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/TestUtil.h"
#include "tests/driver/ClusterTestUtil.h"

namespace {

// Every file a training run leaves, by name.
const char* const kOutputs[] = {"m.txt", "s.txt", "dict.txt", "probability_lp.txt"};

struct Outcome {
  testutil::RunResult result;
  std::vector<std::string> files;  // the kOutputs, in order
  std::string log;                 // the training log without its clock
};

// The log's lines with the value of each "seconds" taken out: the only
// figure of a run that depends on the machine's speed.
std::string WithoutSeconds(std::string log) {
  const std::string key = "\"seconds\": ";
  for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + key.size())) {
    const size_t end = log.find_first_of(",}", at + key.size());
    log.erase(at + key.size(), end - at - key.size());
  }
  return log;
}

std::vector<std::string> Args(const std::vector<std::string>& options, const std::vector<std::string>& more) {
  std::vector<std::string> args = {"-est", "-trainfile", "train.txt", "-modelfile", "m.txt",
                                   "-scorefile", "s.txt", "-log", "log.txt"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Runs with the arguments in a directory of its own holding the training
// file (and the checkpoint, when given), and collects what it left.
Outcome Train(const std::string& dir, const std::vector<std::string>& args, const std::string& before = "") {
  Outcome run;
  run.result = testutil::RunProgram(dir, args, before);
  for (const char* name : kOutputs) run.files.push_back(testutil::ReadFile(dir + "/" + name));
  run.log = WithoutSeconds(testutil::ReadFile(dir + "/log.txt"));
  for (const char* name : kOutputs) std::remove((dir + "/" + name).c_str());
  std::remove((dir + "/log.txt").c_str());
  return run;
}

// The lines of out after the first that starts with head (all of out when
// head is empty).
std::string After(const std::string& out, const std::string& head) {
  const size_t at = out.find(head);
  if (at == std::string::npos) return "(no line " + head + ")";
  return out.substr(out.find('\n', at) + 1);
}

// The iteration a checkpoint holds, from its "iteration I" line.
int CheckpointIteration(const std::string& path) {
  const std::string text = testutil::ReadFile(path);
  const size_t at = text.find("\niteration ");
  return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + 11);
}

std::string IterLine(int iter) {
  char head[32];
  std::snprintf(head, sizeof head, "[Iter %3d]", iter);
  return head;
}

// Resumed and never stopped, a run leaves the same files, the same error
// output and, from the iteration it went on from, the same lines.
void ExpectSameEnd(const Outcome& whole, const Outcome& resumed, int from) {
  ASSERT_EQ(resumed.result.status, whole.result.status) << resumed.result.err;
  for (size_t i = 0; i < whole.files.size(); ++i) EXPECT_EQ(resumed.files[i], whole.files[i]) << kOutputs[i];
  EXPECT_EQ(resumed.log, whole.log);
  EXPECT_EQ(resumed.result.err, whole.result.err);
  EXPECT_EQ(After(resumed.result.out, "num_sample = "), After(whole.result.out, IterLine(from)));
}

// One sample whose graph the threads share among themselves: a
// preferential-attachment graph with triangles.
std::string LoneSample() {
  std::mt19937 rng(3);
  std::string text;
  const int n = 600;
  for (int i = 0; i < n; ++i) {
    const int label = static_cast<int>(rng() % 2);
    text += (rng() % 10 < 3 ? "+" : "?") + std::to_string(label) + " a" + std::to_string(label) + ":1 b" +
            std::to_string(rng() % 5) + ":0.5\n";
  }
  std::vector<int> ends = {0};
  for (int i = 1; i < n; ++i) {
    const int to = ends[rng() % ends.size()];
    text += "#edge " + std::to_string(i) + " " + std::to_string(to) + "\n";
    ends.insert(ends.end(), {i, to});
    if (i % 7 == 0) {
      text += "#triangle " + std::to_string(i) + " " + std::to_string(to) + " " + std::to_string(i - 1) + " 1\n";
    }
  }
  return text;
}

struct ResumeCase {
  const char* name;
  std::vector<std::string> options;
  int every;  // the checkpoint kept last is the one a kill right after it leaves
  bool lone = false;  // on LoneSample, not on many small samples
};

// A run with -checkpointevery J keeps its last checkpoint after the last
// multiple of J before its end, and nothing after it: its file is the one a
// kill right after that iteration leaves. Every method, with one thread and
// several (the sums cut into blocks), and L-BFGS stopped inside its line
// searches and between them.
TEST(CheckpointResumeTest, ResumedRunEndsOnTheBytesOfAnUninterruptedOne) {
  const std::vector<ResumeCase> cases = {
      {"gradient", {"-niter", "12"}, 7},
      {"gradient threads", {"-niter", "12", "-nthreads", "3"}, 7},
      {"adam", {"-method", "adam", "-niter", "12"}, 1},
      {"adam threads", {"-method", "adam", "-niter", "12", "-nthreads", "3"}, 9},
      {"lbfgs", {"-method", "lbfgs", "-niter", "14"}, 4},
      {"lbfgs later", {"-method", "lbfgs", "-niter", "14"}, 11},
      {"lbfgs threads", {"-method", "lbfgs", "-niter", "14", "-nthreads", "3"}, 6},
      {"lbfgs accepted", {"-method", "lbfgs", "-niter", "14", "-stop", "accepted"}, 5},
      {"lbfgs accepted threads", {"-method", "lbfgs", "-niter", "14", "-stop", "accepted", "-nthreads", "3"}, 9},
      {"prior", {"-method", "adam", "-niter", "10", "-l2", "0.5", "-edgeprior", "homophily:1"}, 6},
      {"lone gradient", {"-niter", "8", "-nthreads", "4"}, 5, true},
      {"lone lbfgs", {"-method", "lbfgs", "-niter", "10", "-nthreads", "4"}, 6, true},
  };
  testutil::TempDir dir;
  const std::string many = testutil::ClusterTrainingFile(12, true), lone = LoneSample();
  for (const ResumeCase& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::WriteFile(dir.File("train.txt"), c.lone ? lone : many);
    const Outcome whole = Train(dir.path(), Args(c.options, {}));
    ASSERT_EQ(whole.result.status, 0) << whole.result.err;
    std::remove(dir.File("ck.txt").c_str());
    const Outcome kept = Train(dir.path(), Args(c.options, {"-checkpoint", "ck.txt", "-checkpointevery",
                                                        std::to_string(c.every)}));
    // Keeping checkpoints changes nothing of the run.
    EXPECT_EQ(kept.result.out, whole.result.out);
    EXPECT_EQ(kept.files, whole.files);
    const int from = CheckpointIteration(dir.File("ck.txt"));
    ASSERT_GE(from, c.every);
    ASSERT_EQ(from % c.every, 0);
    // The run went on past it: a later multiple would have been kept.
    ASSERT_NE(whole.result.out.find(IterLine(from + 1)), std::string::npos);
    const Outcome resumed = Train(dir.path(), Args(c.options, {"-checkpoint", "ck.txt", "-resume", "ck.txt"}));
    ExpectSameEnd(whole, resumed, from);
  }
}

// The program killed with SIGKILL while it trains leaves its checkpoint and
// none of its outputs; resumed, it ends as a run never killed.
TEST(CheckpointResumeTest, RunKilledWhileTrainingResumesToTheSameBytes) {
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("train.txt"), testutil::ClusterTrainingFile(40, false));
  const std::vector<std::string> options = {"-method", "adam", "-niter", "300"};
  const Outcome whole = Train(dir.path(), Args(options, {}));
  ASSERT_EQ(whole.result.status, 0) << whole.result.err;

  std::vector<std::string> args = Args(options, {"-checkpoint", "ck.txt"});
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::vector<char*> argv = {const_cast<char*>(LANTHIX_BINARY)};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    if (chdir(dir.path().c_str()) == 0) execv(LANTHIX_BINARY, argv.data());
    _exit(127);
  }
  close(out[1]);
  // Read until iteration 20 is printed, then stop reading: the program soon
  // blocks on the full pipe, far from its last iteration, and is killed there.
  std::string seen;
  char buffer[4096];
  while (seen.find(IterLine(20)) == std::string::npos) {
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;
    seen.append(buffer, static_cast<size_t>(got));
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(out[0]);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run ended before it was killed";
  for (const char* name : kOutputs) EXPECT_FALSE(testutil::FileExists(dir.File(name))) << name;
  const int from = CheckpointIteration(dir.File("ck.txt"));
  ASSERT_GE(from, 19);

  const Outcome resumed = Train(dir.path(), Args(options, {"-checkpoint", "ck.txt", "-resume", "ck.txt"}));
  ExpectSameEnd(whole, resumed, from);
}

// text with the line `offset` lines after the first that starts with head
// replaced by lines (several, or none when empty).
std::string Replace(const std::string& text, const std::string& head, const std::string& lines, int offset = 0) {
  size_t at = text.rfind('\n', text.find(head));
  at = at == std::string::npos ? 0 : at + 1;
  for (int i = 0; i < offset; ++i) at = text.find('\n', at) + 1;
  const size_t end = text.find('\n', at) + 1;
  return text.substr(0, at) + (lines.empty() ? "" : lines + "\n") + text.substr(end);
}

struct Refusal {
  const char* name;
  std::vector<std::string> options;  // in place of those the checkpoint was made with
  std::function<std::string(const std::string&)> edit;  // of the checkpoint's text
  std::string message;                                  // what stderr holds
};

// A checkpoint made with other options or data, of another format, damaged
// or cut short is refused before training goes on, naming the file and its
// line or field: exit status 1, no output written, the file as it was.
TEST(CheckpointResumeTest, CheckpointThatDoesNotFitIsRefused) {
  testutil::TempDir dir;
  const std::string data = testutil::ClusterTrainingFile(6, true);
  testutil::WriteFile(dir.File("train.txt"), data);
  const std::vector<std::string> options = {"-method", "lbfgs", "-niter", "8"};
  ASSERT_EQ(Train(dir.path(), Args(options, {"-checkpoint", "good.txt"})).result.status, 0);
  const std::string good = testutil::ReadFile(dir.File("good.txt"));
  ASSERT_EQ(CheckpointIteration(dir.File("good.txt")), 7);
  const auto same = [](const std::string& text) { return text; };
  const auto line = [](const std::string& head, const std::string& lines, int offset = 0) {
    return [=](const std::string& text) { return Replace(text, head, lines, offset); };
  };

  const std::vector<Refusal> cases = {
      {"method", {"-method", "adam", "-niter", "8"}, same,
       "ck.txt:3: the checkpoint was made with -method lbfgs; this run has -method adam"},
      {"niter", {"-method", "lbfgs", "-niter", "9"}, same,
       "ck.txt:4: the checkpoint was made with -niter 8; this run has -niter 9"},
      {"step", {"-method", "lbfgs", "-niter", "8", "-gradientstep", "0.2"}, same,
       "ck.txt:7: the checkpoint was made with -gradientstep 0.1; this run has -gradientstep 0.2"},
      {"threads", {"-method", "lbfgs", "-niter", "8", "-nthreads", "2"}, same,
       "ck.txt:17: the checkpoint was made with -nthreads 1; this run has -nthreads 2"},
      {"data", options, line("data ", "data 0123456789abcdef"),
       "ck.txt:2: the checkpoint was made on other training data"},
      {"setting unknown", options, line("option tolerance", "option tolerance 0.001\noption -future 1"),
       "ck.txt:22: the checkpoint records -future, which this run does not know"},
      {"setting missing", options, line("option -score", ""),
       "ck.txt:14: the checkpoint does not record -score, which this run must match"},
      // Made by a run without a log, which kept no records for one.
      {"log", options, line("option -log", "option -log none"),
       "ck.txt:20: the checkpoint was made with -log none; this run has -log written"},
      {"version", options, line("lanthix-checkpoint", "lanthix-checkpoint 2"),
       "ck.txt:1: checkpoint format '2' is not 1, the one this program reads"},
      {"other file", options, line("lanthix-checkpoint", "lanthix-model 1"), "ck.txt:1: not a checkpoint file"},
      {"weight", options, line("weights ", "0x1.zp+1", 1), "ck.txt:25: entry 0 of the weights is not a number"},
      {"weights count", options, line("weights ", "weights 1"), "ck.txt:26: expected 'history K'"},
      {"weights too many", options, line("weights ", "weights 2000000000"),
       "ck.txt:25: the file is too short for the 2000000000 entries of the weights"},
      {"runs", options, line("runs ", "runs 1 2"), "ck.txt:23: expected 'runs R U', 0 <= U <= R"},
      {"iteration", options, line("iteration ", "iteration 0"), "ck.txt:22: expected 'iteration I'"},
      {"cut", options, [](const std::string& text) { return text.substr(0, text.size() - 2); },
       "the last line is cut off (no line feed)"},
      {"no end", options, line("end", ""), "the file ends where 'end' should follow"},
      {"after end", options, [](const std::string& text) { return text + "end\n"; }, "text after 'end'"},
      {"history", options, line("history ", "1 2 3", 1), "ck.txt:826: record 0 of the history must be"},
      {"field twice", options, line("field previous", "field rho 0\nfield previous 1"), "field 'rho' comes twice"},
      {"field missing", options, line("field previous", "field earlier 1"),
       "ck.txt: cannot resume from it: field 'previous' is missing"},
      {"field size", options, line("field rho", "field rho 4\n0x0p+0"),
       "ck.txt: cannot resume from it: field 'rho' has 4 entries, not 3"},
      {"field range", options, line("field counts", "-1", 1),
       "ck.txt: cannot resume from it: field 'counts' is out of range"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = c.edit(good);
    testutil::WriteFile(dir.File("ck.txt"), text);
    const Outcome run = Train(dir.path(), Args(c.options, {"-checkpoint", "ck.txt", "-resume", "ck.txt"}));
    EXPECT_EQ(run.result.status, 1);
    EXPECT_NE(run.result.err.find(c.message), std::string::npos) << run.result.err;
    EXPECT_EQ(run.result.out.find("[Iter"), std::string::npos) << run.result.out;
    for (size_t i = 0; i < run.files.size(); ++i) EXPECT_EQ(run.files[i], "") << kOutputs[i];
    EXPECT_EQ(run.log, "");
    EXPECT_EQ(testutil::ReadFile(dir.File("ck.txt")), text);
  }
  // Another training file of the same sizes: one attribute's value differs.
  std::string other = data;
  const size_t value = other.find(":0.") + 3;
  other[value] = other[value] == '5' ? '6' : '5';
  testutil::WriteFile(dir.File("train.txt"), other);
  const Outcome run = Train(dir.path(), Args(options, {"-resume", "good.txt"}));
  EXPECT_EQ(run.result.status, 1);
  EXPECT_NE(run.result.err.find("good.txt:2: the checkpoint was made on other training data"), std::string::npos)
      << run.result.err;
  const Outcome missing = Train(dir.path(), Args(options, {"-resume", "none.txt"}));
  EXPECT_EQ(missing.result.status, 1);
  EXPECT_NE(missing.result.err.find("none.txt: cannot open"), std::string::npos) << missing.result.err;
}

// Cross-validation trains many models, which one checkpoint cannot hold: a
// usage error, told before anything is read.
TEST(CheckpointResumeTest, CrossValidationIsRefused) {
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("train.txt"), testutil::ClusterTrainingFile(6, true));
  const Outcome cv = Train(dir.path(), Args({"-cv", "3"}, {"-checkpoint", "ck.txt"}));
  EXPECT_EQ(cv.result.status, 2);
  EXPECT_NE(cv.result.err.find("-checkpoint cannot be combined with -cv 3"), std::string::npos) << cv.result.err;
  const Outcome preset = Train(dir.path(), Args({"-preset", "accurate"}, {"-resume", "ck.txt"}));
  EXPECT_EQ(preset.result.status, 2);
  EXPECT_NE(preset.result.err.find("-resume cannot be combined with -cv 3 (set by -preset accurate)"),
            std::string::npos)
      << preset.result.err;
  EXPECT_FALSE(testutil::FileExists(dir.File("ck.txt")));
  // With -cv 0 after it, the preset's training keeps checkpoints.
  const Outcome plain =
      Train(dir.path(), Args({"-preset", "accurate", "-cv", "0", "-niter", "3"}, {"-checkpoint", "ck.txt"}));
  EXPECT_EQ(plain.result.status, 0) << plain.result.err;
  EXPECT_EQ(CheckpointIteration(dir.File("ck.txt")), 2);
}

// Under mpiexec only process 0 writes the checkpoint, and every process
// goes on from it; a run of another process count is refused.
TEST(CheckpointResumeTest, ProcessesResumeTogether) {
  if (testutil::kMpiexec[0] == '\0') GTEST_SKIP() << "built without MPI";
  testutil::TempDir dir;
  testutil::WriteFile(dir.File("train.txt"), testutil::ClusterTrainingFile(12, true));
  const std::string mpi = "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 OMPI_ALLOW_RUN_AS_ROOT=1 "
                          "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 timeout 120 '" + std::string(testutil::kMpiexec) +
                          "' --oversubscribe -n ";
  // The log is written by a run of one process only.
  const auto args = [](const std::vector<std::string>& more) {
    std::vector<std::string> a = {"-est", "-trainfile", "train.txt", "-modelfile", "m.txt", "-scorefile", "s.txt",
                                  "-method", "lbfgs", "-niter", "14"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  const Outcome whole = Train(dir.path(), args({}), mpi + "2");
  ASSERT_EQ(whole.result.status, 0) << whole.result.err;
  const Outcome kept = Train(dir.path(), args({"-checkpoint", "ck.txt", "-checkpointevery", "5"}), mpi + "2");
  EXPECT_EQ(kept.files, whole.files);
  const int from = CheckpointIteration(dir.File("ck.txt"));
  ASSERT_EQ(from % 5, 0);
  ASSERT_GE(from, 5);
  const Outcome resumed = Train(dir.path(), args({"-resume", "ck.txt"}), mpi + "2");
  ExpectSameEnd(whole, resumed, from);
  const Outcome three = Train(dir.path(), args({"-resume", "ck.txt"}), mpi + "3");
  EXPECT_EQ(three.result.status, 1);
  EXPECT_NE(three.result.err.find("ck.txt:18: the checkpoint was made with processes 2; this run has processes 3"),
            std::string::npos)
      << three.result.err;
}

}  // namespace
