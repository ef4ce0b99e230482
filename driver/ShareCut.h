#ifndef LANTHIX_DRIVER_SHARECUT_H
#define LANTHIX_DRIVER_SHARECUT_H

#include <functional>

class DataSet;
class GlobalDataSet;

// Receives the serialised share of process proc: length bytes at buffer,
// valid only during the call (the buffer is reused for the next share).
using ShareSink = std::function<void(int proc, const char* buffer, long long length)>;

// Cuts the samples into num_procs shares (the last takes the remainder),
// serialises every share but the first into the job buffer (the share
// record, then its supplement: see ShareRecord.h), handing each to sink when
// one is given, destroys those samples (their slots become null) and
// returns a DataSet over the first share.
DataSet* CutShares(GlobalDataSet* global_set, int num_procs, const ShareSink& sink = nullptr);

#endif
