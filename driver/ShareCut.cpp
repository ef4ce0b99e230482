/*
 * Splits the samples into consecutive runs, one per process, and serialises all but the first.
 * ShareStarts gives the borders, CutShares measures, writes and frees the shares of processes 1
 * and up, and OwnShare wraps what remains for process 0. After a cut, only the first share's slots
 * in the global set still hold samples.
 */
#include "driver/ShareCut.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "data/DataSample.h"
#include "data/DataSet.h"
#include "data/GlobalDataSet.h"
#include "driver/ShareRecord.h"

std::vector<int> ShareStarts(const GlobalDataSet& global_set, int num_procs, ShareBy by) {
  std::vector<long long> costs(by == ShareBy::kCost ? global_set.samples.size() : 0);
  for (size_t s = 0; s < costs.size(); ++s) costs[s] = SampleCost(*global_set.samples[s]);
  // By count the values stay zero, as only the vector's length is read.
  if (by == ShareBy::kCount) costs.resize(global_set.samples.size());
  return ShareStarts(costs, num_procs, by);
}

long long SampleCost(const DataSample& sample) {
  return static_cast<long long>(sample.nodes.size()) + static_cast<long long>(sample.edges.size()) +
         static_cast<long long>(sample.triangles.size());
}

std::vector<int> ShareStarts(const std::vector<long long>& costs, int num_procs, ShareBy by) {
  const int n = static_cast<int>(costs.size());
  std::vector<int> share(num_procs + 1, 0);
  share[num_procs] = n;
  if (by == ShareBy::kCount) {
    // Ten samples over four processes start at 0, 2, 4 and 6, so the last share has four.
    for (int p = 0; p < num_procs; ++p) share[p] = n / num_procs * p;
    return share;
  }
  std::vector<long long> before(n + 1, 0);  // the cost of the samples before each
  for (int s = 0; s < n; ++s) before[s + 1] = before[s] + costs[static_cast<size_t>(s)];
  // Share p starts at the sample border nearest to p/P of the total cost
  // (in integers: exact at any size). A sample larger than a share gets a
  // share of its own, and may leave one empty.
  const auto off = [&](int s, int p) { return std::llabs(before[s] * num_procs - before[n] * p); };
  // s is never reset, so the starts cannot go backwards. Costs 1, 1, 8, 2 over three processes
  // have running sums 0, 1, 2, 10, 12 and targets 4 and 8: the nearest borders are 2 and 10,
  // giving starts 0, 2, 3 and the end 4.
  int s = 0;
  for (int p = 1; p < num_procs; ++p) {
    while (s < n && off(s + 1, p) <= off(s, p)) ++s;
    share[p] = s;
  }
  return share;
}

DataSet* CutShares(GlobalDataSet* global_set, int num_procs, const ShareSink& sink, ShareBy by) {
  const std::vector<int> share = ShareStarts(*global_set, num_procs, by);

  // 64 bits: a share may pass 2 GiB.
  long long largest = 0;
  for (int p = 1; p < num_procs; ++p) {
    long long size = GetSupplementSize(global_set, share[p], share[p + 1]);
    for (int s = share[p]; s < share[p + 1]; ++s) {
      // Counts are refreshed before GetSize so that the size is taken from current ones.
      global_set->samples[s]->RefreshCounts();
      size += global_set->samples[s]->GetSize();
    }
    largest = std::max(largest, size);
  }
  std::vector<char> buffer(largest + 1024);

  for (int p = 1; p < num_procs; ++p) {
    const long long length = WriteShare(buffer.data(), global_set, share[p], share[p + 1]);
    // The sink must be done with the bytes when it returns, because the next share overwrites
    // them.
    if (sink) sink(p, buffer.data(), length);
    for (int s = share[p]; s < share[p + 1]; ++s) {
      delete global_set->samples[s];
      global_set->samples[s] = nullptr;
    }
  }

  // With one process both loops are skipped and this share holds every sample.
  return OwnShare(global_set, share[1]);
}

// The returned set is allocated here for the caller and points to the same samples as global_set,
// without copying them.
DataSet* OwnShare(GlobalDataSet* global_set, int end) {
  DataSet* data_set = new DataSet();
  data_set->num_sample = end;
  data_set->num_label = global_set->num_label;
  data_set->num_attrib_type = global_set->num_attrib_type;
  data_set->num_edge_type = global_set->num_edge_type;
  for (int s = 0; s < end; ++s) {
    DataSample* sample = global_set->samples[s];
    sample->RefreshCounts();
    data_set->samples.push_back(sample);
  }
  return data_set;
}

void SendDimensions(const GlobalDataSet& global_set, int num_procs, const ShareSink& sink) {
  // The header alone: the sample count (0) and the three dimensions.
  char buffer[64];
  const long long length = WriteShare(buffer, &global_set, 0, 0);
  // sink is called without a test, so unlike in CutShares it must be set.
  for (int p = 1; p < num_procs; ++p) sink(p, buffer, length);
}
