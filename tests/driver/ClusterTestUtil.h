#ifndef LANTHIX_TESTS_DRIVER_CLUSTERTESTUTIL_H
#define LANTHIX_TESTS_DRIVER_CLUSTERTESTUTIL_H

#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "tests/TestUtil.h"

namespace testutil {

// The mpiexec the build found; empty when it was built without MPI.
#ifdef LANTHIX_MPIEXEC
constexpr const char kMpiexec[] = LANTHIX_MPIEXEC;
#else
constexpr const char kMpiexec[] = "";
#endif

// Samples of 3 to 7 nodes, some hidden, with typed edges and a triangle of
// each kind in turn (and with more_triangles a second one of any kind in the
// larger samples); the labels n, p and q make p the positive class.
// Gradient steps on these keep changing the log-likelihood for thousands of
// iterations, so training with a large -niter runs until it is ended.
inline std::string ClusterTrainingFile(int num_sample, bool more_triangles) {
  unsigned state = 12345;
  auto next = [&state](unsigned bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % bound;
  };
  const char* labels[] = {"n", "p", "q"};
  std::ostringstream out;
  for (int s = 0; s < num_sample; ++s) {
    if (s > 0) out << "\n";
    const int num_node = 3 + static_cast<int>(next(5));
    for (int k = 0; k < num_node; ++k) {
      const bool hidden = s > 0 && next(3) == 0;
      // Hidden nodes are n or p, so most samples rank positives and negatives.
      out << (hidden ? '?' : '+') << labels[s == 0 ? k % 3 : next(hidden ? 2 : 3)];
      for (int a = 0; a < 3; ++a) {
        if (next(2) != 0) out << " a" << a << ":" << 0.1 * static_cast<int>(next(20));
      }
      out << "\n";
    }
    for (int k = 1; k < num_node; ++k) out << "#edge " << next(k) << " " << k << " e" << next(2) << "\n";
    out << "#triangle 0 1 2 " << s % 3 << "\n";
    if (more_triangles && num_node > 4) out << "#triangle 2 3 4 " << next(3) << "\n";
  }
  return out.str();
}

// Runs the program in dir with args, under mpiexec with procs processes
// and mpiexec_options (procs 0: without mpiexec), its output into dir's
// stdout.txt and stderr.txt. The timeout turns a hang into a failure.
inline RunResult RunUnderMpiexec(const std::string& dir, int procs, const std::string& args,
                                 const std::string& mpiexec_options = "") {
  std::string command = "cd '" + dir + "' && ";
  if (procs > 0) {
    // OpenMPI keeps some of its allocations to the end of the process, so
    // under the sanitizers leak checking is off for runs under mpiexec
    // (address and undefined-behaviour checks stay on).
    command += "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 ";
    command += "OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 timeout 120 '" + std::string(kMpiexec) +
               "' --oversubscribe " + mpiexec_options + " -n " + std::to_string(procs) + " ";
  }
  command += "'" LANTHIX_BINARY "' " + args + " >stdout.txt 2>stderr.txt";
  RunResult result;
  const int raw = std::system(command.c_str());
  if (raw != -1 && WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  result.out = ReadFile(dir + "/stdout.txt");
  result.err = ReadFile(dir + "/stderr.txt");
  return result;
}

}  // namespace testutil

#endif
