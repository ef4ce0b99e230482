#ifndef LANTHIX_DRIVER_ESTIMATE_H
#define LANTHIX_DRIVER_ESTIMATE_H

#include <functional>

class Cluster;
class Config;
class DataSet;
class GlobalDataSet;

// Receives the serialised share of process proc: length bytes at buffer,
// valid only during the call (the buffer is reused for the next share).
using ShareSink = std::function<void(int proc, const char* buffer, long long length)>;

// The training run. Returns the process exit status: 0, 1 when an input or
// output file failed (the message is already on stderr), or 2 for outputs
// that name an input or one another, or an unknown -positive. With a cluster
// of several processes every process calls it: process 0 reads the file and
// hands out the shares, and the status is the same on every process.
int Estimate(Config* config, Cluster* cluster = nullptr);

// Cuts the samples into num_procs shares (the last takes the remainder),
// serialises every share but the first into the job buffer (the share
// record, then its supplement: see ShareRecord.h), handing each to sink when
// one is given, destroys those samples (their slots become null) and
// returns a DataSet over the first share.
DataSet* AssignJobs(GlobalDataSet* global_set, int num_procs, const ShareSink& sink = nullptr);

#endif
