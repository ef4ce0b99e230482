#ifndef LANTHIX_DRIVER_CORECHECK_H
#define LANTHIX_DRIVER_CORECHECK_H

#include <cstdio>

// Warns on err, once, when this process may run on fewer cores than the
// threads -nthreads asks for (as many as the machine has at most): OpenMPI
// binds each process to a single core by default when it starts one or two,
// and the threads of such a process take turns on that core. rank and size:
// the process among those of the run.
void WarnAboutFewCores(int nthreads, int rank, int size, FILE* err);

#endif
