#include "driver/Estimate.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

#include "data/DataSet.h"
#include "data/GlobalDataSet.h"
#include "driver/Config.h"
#include "driver/JobBuffer.h"
#include "model/CRFModel.h"

namespace {

// Share header, then per sample its counts, nodes (label, attribute count,
// id/value pairs) and edges. Triangles and label kinds are not part of it.
int WriteShare(char* buffer, const GlobalDataSet* global_set, int begin, int end) {
  int offset = 0;
  WriteInt(buffer, offset, end - begin);
  WriteInt(buffer, offset, global_set->num_label);
  WriteInt(buffer, offset, global_set->num_attrib_type);
  WriteInt(buffer, offset, global_set->num_edge_type);
  for (int s = begin; s < end; ++s) {
    DataSample* sample = global_set->samples[s];
    sample->RefreshCounts();
    WriteInt(buffer, offset, sample->num_node);
    WriteInt(buffer, offset, sample->num_edge);
    for (const DataNode* node : sample->nodes) {
      WriteInt(buffer, offset, node->label);
      WriteInt(buffer, offset, node->num_attrib);
      for (int k = 0; k < node->num_attrib; ++k) {
        WriteInt(buffer, offset, node->attrib_ids[k]);
        WriteDouble(buffer, offset, node->attrib_values[k]);
      }
    }
    for (const DataEdge* edge : sample->edges) {
      WriteInt(buffer, offset, edge->from);
      WriteInt(buffer, offset, edge->to);
      WriteInt(buffer, offset, edge->type);
    }
  }
  return offset;
}

}  // namespace

DataSet* AssignJobs(GlobalDataSet* global_set, int num_procs, const ShareSink& sink) {
  const int n = static_cast<int>(global_set->samples.size());
  const int share_length = n / num_procs;
  std::vector<int> share(num_procs + 1);
  for (int p = 0; p < num_procs; ++p) share[p] = share_length * p;
  share[num_procs] = n;

  int largest = 0;
  for (int p = 1; p < num_procs; ++p) {
    int size = 0;
    for (int s = share[p]; s < share[p + 1]; ++s) size += global_set->samples[s]->GetSize();
    largest = std::max(largest, size);
  }
  std::vector<char> buffer(largest + 1024);

  for (int p = 1; p < num_procs; ++p) {
    const int length = WriteShare(buffer.data(), global_set, share[p], share[p + 1]);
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

namespace {

// False, with a message, when the model of these data would need more weights
// than its 32-bit ids can number.
bool LayoutFits(const Config* config, const GlobalDataSet* global_set) {
  const long long size = CRFModel::LayoutSize(global_set->num_label, global_set->num_attrib_type,
                                              global_set->num_edge_type);
  if (size <= INT_MAX) return true;
  std::fprintf(stderr, "%s: %d labels, %d attributes and %d edge types need %lld weights, more than %d\n",
               config->trainfile.c_str(), global_set->num_label, global_set->num_attrib_type,
               global_set->num_edge_type, size, INT_MAX);
  return false;
}

}  // namespace

int Estimate(Config* config) {
  GlobalDataSet* global_set = new GlobalDataSet();
  int status = 1;
  DataSet* data_set = nullptr;
  if (global_set->LoadData(config->trainfile, config) && LayoutFits(config, global_set) &&
      global_set->label_dict.SaveMappingDict(config->dictfile)) {
    data_set = AssignJobs(global_set, config->num_procs);
    std::printf("num_label = %d\n", data_set->num_label);
    std::printf("num_sample = %d\n", data_set->num_sample);
    std::fflush(stdout);
    CRFModel* model = new CRFModel();
    model->InitTrain(config, data_set);
    status = model->Train() ? 0 : 1;
    delete model;
  }
  delete data_set;
  delete global_set;
  return status;
}
