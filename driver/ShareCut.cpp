#include "driver/ShareCut.h"

#include <algorithm>
#include <vector>

#include "data/DataSet.h"
#include "data/GlobalDataSet.h"
#include "driver/ShareRecord.h"

DataSet* CutShares(GlobalDataSet* global_set, int num_procs, const ShareSink& sink) {
  const int n = static_cast<int>(global_set->samples.size());
  const int share_length = n / num_procs;
  std::vector<int> share(num_procs + 1);
  for (int p = 0; p < num_procs; ++p) share[p] = share_length * p;
  share[num_procs] = n;

  // 64 bits: a share may pass 2 GiB.
  long long largest = 0;
  for (int p = 1; p < num_procs; ++p) {
    long long size = GetSupplementSize(global_set, share[p], share[p + 1]);
    for (int s = share[p]; s < share[p + 1]; ++s) {
      global_set->samples[s]->RefreshCounts();
      size += global_set->samples[s]->GetSize();
    }
    largest = std::max(largest, size);
  }
  std::vector<char> buffer(largest + 1024);

  for (int p = 1; p < num_procs; ++p) {
    const long long length = WriteShare(buffer.data(), global_set, share[p], share[p + 1]);
    if (sink) sink(p, buffer.data(), length);
    for (int s = share[p]; s < share[p + 1]; ++s) {
      delete global_set->samples[s];
      global_set->samples[s] = nullptr;
    }
  }

  DataSet* data_set = new DataSet();
  data_set->num_sample = share[1];
  data_set->num_label = global_set->num_label;
  data_set->num_attrib_type = global_set->num_attrib_type;
  data_set->num_edge_type = global_set->num_edge_type;
  for (int s = 0; s < share[1]; ++s) {
    DataSample* sample = global_set->samples[s];
    sample->RefreshCounts();
    data_set->samples.push_back(sample);
  }
  return data_set;
}
