#ifndef LANTHIX_DRIVER_SHARECUT_H
#define LANTHIX_DRIVER_SHARECUT_H

#include <functional>
#include <vector>

class DataSample;
class DataSet;
class GlobalDataSet;

// Receives the serialised share of process proc: length bytes at buffer,
// valid only during the call (the buffer is reused for the next share).
using ShareSink = std::function<void(int proc, const char* buffer, long long length)>;

// How the samples are cut into shares: by count, or by cost (a sample's
// nodes, edges and triangles: what a pass over it steps through), so that a
// few large samples do not leave one process with most of the work.
enum class ShareBy { kCount = 0, kCost = 1 };

// Cuts the samples into num_procs runs of consecutive samples, of equal
// count (the last takes the remainder) or of about equal cost, serialises every share but the first into the job buffer (the share
// record, then its supplement: see ShareRecord.h), handing each to sink when
// one is given, destroys those samples (their slots become null) and
// returns a DataSet over the first share.
DataSet* CutShares(GlobalDataSet* global_set, int num_procs, const ShareSink& sink = nullptr,
                   ShareBy by = ShareBy::kCount);

// A DataSet over samples [0, end) of global_set, their counts refreshed:
// the first share, which stays in process 0.
DataSet* OwnShare(GlobalDataSet* global_set, int end);

// Hands sink for each of processes 1 .. num_procs - 1 a share of no
// samples: the set's dimensions alone, for processes that are sent what
// they work on in another form.
void SendDimensions(const GlobalDataSet& global_set, int num_procs, const ShareSink& sink);

// The first sample of every share, and the sample count last: by count, or
// each share starting where the running cost first reaches its part of the
// total (a share may be empty when one sample costs more than a share).
std::vector<int> ShareStarts(const GlobalDataSet& global_set, int num_procs, ShareBy by);
// The same from the samples' costs alone (see SampleCost; by count, only
// their number is read).
std::vector<int> ShareStarts(const std::vector<long long>& costs, int num_procs, ShareBy by);
// What a pass over sample steps through: its nodes, edges and triangles.
long long SampleCost(const DataSample& sample);

#endif
