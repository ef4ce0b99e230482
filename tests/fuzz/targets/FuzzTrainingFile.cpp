// The training road on an arbitrary training file: reading (with the
// program's bounds and with small ones), the partition into shares (with the
// job buffer), graph set-up and two short training iterations, so that the
// second one runs on weights the first has moved, with either optimiser;
// and the reading in byte ranges against the reading from start to end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "data/DataSet.h"
#include "data/GlobalDataSet.h"
#include "data/RangeReader.h"
#include "data/Tokenizer.h"
#include "driver/Config.h"
#include "driver/ShareCut.h"
#include "driver/ShareRecord.h"
#include "driver/ConsoleProgress.h"
#include "driver/ConsoleScoreSink.h"
#include "model/CRFModel.h"
#include "model/Trainer.h"
#include "tests/fuzz/FuzzUtil.h"

namespace {

// The layout grows as L^3 and propagation over a triangle costs L^3 per
// message: a legal file of a few hundred labels would make one input take
// minutes. Files with more labels are read and partitioned but not trained.
const int kMaxTrainedLabels = 8;

void Train(bool hasvalue, Method method) {
  Config config;
  config.hasvalue = hasvalue;
  config.method = method;
  config.niter = 2;
  config.nbpiter = 2;
  GlobalDataSet global_set;
  if (!global_set.LoadData("train.txt", config.hasvalue)) return;
  fuzz::CheckDataSet(global_set, false);
  DataSet* data_set = CutShares(&global_set, 1);
  FUZZ_CHECK(data_set->num_sample == static_cast<int>(global_set.samples.size()));
  if (data_set->num_label <= kMaxTrainedLabels) {
    CRFModel model;
    model.InitTrain(data_set);
    Trainer trainer(&model, config.GetTrainOptions());
    ConsoleProgress progress;
    ConsoleScoreSink scores;
    trainer.Train(&progress, &scores);
  }
  delete data_set;
}

// Three shares, two of them serialised: the buffer sized from GetSize must
// hold every record written into it, and each record starts with its header.
void Partition() {
  Config config;
  GlobalDataSet global_set;
  if (!global_set.LoadData("train.txt", config.hasvalue)) return;
  const int n = static_cast<int>(global_set.samples.size());
  const int num_label = global_set.num_label;
  auto sink = [&](int proc, const char* buffer, long long length) {
    long long offset = 0;
    const int count = ReadInt(buffer, offset);
    FUZZ_CHECK(count == (proc == 2 ? n - 2 * (n / 3) : n / 3));
    FUZZ_CHECK(ReadInt(buffer, offset) == num_label);
    FUZZ_CHECK(length >= 16);
  };
  DataSet* data_set = CutShares(&global_set, 3, sink);
  FUZZ_CHECK(data_set->num_sample == n / 3);
  for (int s = n / 3; s < n; ++s) FUZZ_CHECK(global_set.samples[s] == nullptr);
  delete data_set;
}

// The reader drops no factor line, and its bounds refuse exactly the files
// with a longer line or a larger sample: with small ones a file reads when
// it reads with the program's and stays within them.
void Bounds(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t longest = 0;
  long long factor_lines = 0;
  std::vector<std::string_view> tokens;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    longest = std::max(longest, line.size());
    Tokenizer::Tokenize(line, &tokens);
    if (!tokens.empty() && (tokens[0] == "#edge" || tokens[0] == "#triangle")) ++factor_lines;
    start = end + 1;
  }
  GlobalDataSet whole;
  const bool read = whole.LoadData("train.txt", true);
  size_t most_nodes = 0;
  long long factors = 0;
  for (const DataSample* sample : whole.samples) {
    most_nodes = std::max(most_nodes, sample->nodes.size());
    factors += static_cast<long long>(sample->edges.size() + sample->triangles.size());
  }
  if (read) FUZZ_CHECK(factors == factor_lines);
  ReadLimits limits;
  limits.max_line = 64;
  limits.max_nodes = 4;
  GlobalDataSet bounded;
  FUZZ_CHECK(bounded.LoadData("train.txt", true, limits) == (read && longest <= 64 && most_nodes <= 4));
}

// Everything a reading gives, ids and samples, as text.
std::string Describe(const GlobalDataSet& set) {
  std::string text;
  for (const MappingDict* dict : {&set.label_dict, &set.attrib_dict, &set.edge_type_dict}) {
    for (const std::string& key : dict->keys) text += key + "=" + std::to_string(dict->GetIdConst(key)) + " ";
    text += "\n";
  }
  for (const DataSample* sample : set.samples) {
    text += "sample\n";
    for (const DataNode* node : sample->nodes) {
      text += std::to_string(node->label_kind) + " " + std::to_string(node->label);
      for (int k = 0; k < node->num_attrib; ++k) {
        char value[32];
        std::snprintf(value, sizeof(value), "%a", sample->AttribValues(*node)[k]);
        text += " " + std::to_string(sample->AttribIds(*node)[k]) + ":" + value;
      }
      text += "\n";
    }
    for (const DataEdge& e : sample->edges) {
      text += std::to_string(e.from) + " " + std::to_string(e.to) + " " + std::to_string(e.type) + "\n";
    }
    for (const DataTriangle* t : sample->triangles) {
      text += std::to_string(t->first) + " " + std::to_string(t->second) + " " + std::to_string(t->third) + " " +
              std::to_string(t->type) + "\n";
    }
  }
  return text;
}

// The file read in ranges, cut at offsets the input's first bytes choose,
// gives what one reading from start to end gives, or fails where it fails
// (with small bounds too).
void Ranges(const uint8_t* data, size_t size) {
  for (const bool small : {false, true}) {
    ReadLimits limits;
    if (small) {
      limits.max_line = 64;
      limits.max_nodes = 4;
    }
    GlobalDataSet whole;
    const bool read = whole.LoadData("train.txt", true, limits);
    const int count = 2 + (size > 0 ? data[0] % 7 : 0);
    std::vector<long long> cuts = {0};
    for (int k = 1; k < count; ++k) {
      const size_t at = (static_cast<size_t>(k) * 2654435761u + (size > 1 ? data[1] : 0)) % (size + 1);
      cuts.push_back(static_cast<long long>(at));
    }
    cuts.push_back(static_cast<long long>(size));
    std::sort(cuts.begin(), cuts.end());
    std::vector<RangeReader::Part> parts(cuts.size() - 1);
    bool parts_read = true;
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
      parts_read = RangeReader::ReadPart("train.txt", true, limits, cuts[k], cuts[k + 1], &parts[k]) && parts_read;
    }
    GlobalDataSet joined;
    const RangeReader::Dicts dicts{&joined.label_dict, &joined.attrib_dict, &joined.edge_type_dict};
    const bool ranges_read = parts_read && RangeReader::Join(&parts, limits, 2, dicts, &joined.samples);
    FUZZ_CHECK(ranges_read == read);
    if (read) FUZZ_CHECK(Describe(joined) == Describe(whole));
    // The whole road with threads, evenly cut.
    GlobalDataSet threaded;
    const RangeReader::Dicts threaded_dicts{&threaded.label_dict, &threaded.attrib_dict, &threaded.edge_type_dict};
    const bool threaded_read = RangeReader::Read("train.txt", true, limits, count, threaded_dicts, &threaded.samples);
    FUZZ_CHECK(threaded_read == read);
    if (read) FUZZ_CHECK(Describe(threaded) == Describe(whole));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::SilenceStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InScratchDir in_scratch;
  fuzz::WriteFile("train.txt", data, size);
  Train(true, Method::kGradient);
  Train(false, Method::kLbfgs);
  Partition();
  Bounds(data, size);
  Ranges(data, size);
  return 0;
}
