#ifndef LANTHIX_DRIVER_ESTIMATE_H
#define LANTHIX_DRIVER_ESTIMATE_H

#include <functional>

class Config;
class DataSet;
class GlobalDataSet;

// Receives the serialised share of process proc: length bytes at buffer,
// valid only during the call (the buffer is reused for the next share).
using ShareSink = std::function<void(int proc, const char* buffer, int length)>;

// The training run. Returns the process exit status: 0, or 1 when an input
// or output file failed (the message is already on stderr).
int Estimate(Config* config);

// Cuts the samples into num_procs shares (the last takes the remainder),
// serialises every share but the first into the job buffer, handing each to
// sink when one is given, destroys those samples (their slots become null)
// and returns a DataSet over the first share.
DataSet* AssignJobs(GlobalDataSet* global_set, int num_procs, const ShareSink& sink = nullptr);

#endif
