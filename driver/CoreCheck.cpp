/*
 * Compares the cores this process may run on with the threads it would start, and prints at most
 * one warning.
 */
#include "driver/CoreCheck.h"

#include <algorithm>
#include <string>

#include "graph/WorkTeam.h"

void WarnAboutFewCores(int nthreads, int rank, int size, FILE* err) {
  const int allowed = WorkTeam::AllowedCores();
  const int machine = WorkTeam::MachineCores();
  // A count of zero or less gives nothing to compare with.
  if (allowed <= 0 || machine <= 0) return;
  // Beyond the machine's cores no thread would run, restricted or not.
  const int asked = std::min(WorkTeam::SizeFor(nthreads), machine);
  // If SizeFor gives 16 on 8 cores, asked is 8: 8 allowed cores pass, 4 warn.
  if (allowed >= asked) return;
  const std::string who = size > 1 ? "process " + std::to_string(rank) : "this process";
  std::fprintf(err,
               "warning: %s may run on %d core%s, fewer than the %d threads of -nthreads %d; under mpiexec, "
               "--bind-to none lets it use more\n",
               who.c_str(), allowed, allowed == 1 ? "" : "s", asked, nthreads);
}
