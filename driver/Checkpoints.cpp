/*
 * Gives a training checkpoint its identity, writes checkpoints during a run and checks one on
 * resume. The identity has two parts: a hash over the loaded data set, and a list of name and
 * value texts made from the config. The writer holds both from its construction and puts them into
 * each checkpoint beside the current state. On resume the settings are built anew from the present
 * config, and the loaded checkpoint must fit them and the data hash.
 */
#include "driver/Checkpoints.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/NameCodec.h"

namespace {

// FNV-1a over 64 bits: quick, and what it guards against is a run pointed
// at another file by mistake, not an adversary.
class Fingerprint {
 public:
  void Add(const void* bytes, size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    // Each call goes on from the hash the last one left, so the order of the Add calls counts. The
    // product wraps modulo 2^64, as unsigned arithmetic does.
    for (size_t i = 0; i < size; ++i) hash_ = (hash_ ^ p[i]) * 1099511628211ULL;
  }
  void Add(long long value) { Add(&value, sizeof value); }
  void Add(double value) { Add(&value, sizeof value); }
  void Add(const std::string& text) {
    // The length goes first to mark where a text ends: without it the keys "ab", "c" and "a", "bc"
    // would feed the same bytes.
    Add(static_cast<long long>(text.size()));
    Add(text.data(), text.size());
  }
  void Add(const MappingDict& dict) {
    Add(static_cast<long long>(dict.GetSize()));
    for (const std::string& key : dict.keys) Add(key);
  }
  std::string Hex() const {
    // Sixteen digits and the closing NUL.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash_));
    return text;
  }

 private:
  std::uint64_t hash_ = 14695981039346656037ULL;
};

// The shortest decimal that reads back to the same double: readable in a
// message, and still an exact comparison.
std::string Exact(double x) {
  char text[32];
  // 0.1 reads back at 15 digits and gives "0.1"; 0.1 + 0.2 fails at 15 and 16, which both print
  // 0.3, and needs 17: 0.30000000000000004.
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, x);
    if (std::strtod(text, nullptr) == x) break;
  }
  return text;
}

// With no default case, a compiler can warn when a new method lacks its word.
const char* MethodWord(Method method) {
  switch (method) {
    case Method::kLbfgs: return "lbfgs";
    case Method::kAdam: return "adam";
    case Method::kGradient: break;
  }
  return "gradient";
}

}  // namespace

std::string DataFingerprint(const GlobalDataSet& set) {
  Fingerprint print;
  print.Add(set.label_dict);
  print.Add(set.attrib_dict);
  print.Add(set.edge_type_dict);
  print.Add(static_cast<long long>(set.samples.size()));
  for (const DataSample* sample : set.samples) {
    print.Add(static_cast<long long>(sample->nodes.size()));
    for (const DataNode* node : sample->nodes) {
      // Kind and label share one number, the kind above the low 32 bits: kind 1 with label 5 gives
      // 4294967301.
      print.Add(static_cast<long long>(node->label_kind) * 4294967296LL + node->label);
      print.Add(static_cast<long long>(node->num_attrib));
    }
    // Ids and values are parallel arrays: attrib_values needs an entry for each id.
    for (size_t i = 0; i < sample->attrib_ids.size(); ++i) {
      print.Add(static_cast<long long>(sample->attrib_ids[i]));
      print.Add(sample->attrib_values[i]);
    }
    print.Add(static_cast<long long>(sample->edges.size()));
    for (const DataEdge& edge : sample->edges) {
      print.Add((static_cast<long long>(edge.from) << 32) + edge.to);
      print.Add(static_cast<long long>(edge.type));
    }
    print.Add(static_cast<long long>(sample->triangles.size()));
    for (const DataTriangle* t : sample->triangles) {
      print.Add((static_cast<long long>(t->first) << 32) + t->second);
      print.Add((static_cast<long long>(t->third) << 32) + t->type);
    }
  }
  return print.Hex();
}

// Doubles go through Exact, so two settings that differ only in the last bit still get different
// texts. Of the log only its presence is recorded, not its name.
std::vector<std::pair<std::string, std::string>> CheckpointSettings(const Config& config) {
  return {
      {"-method", MethodWord(config.method)},
      {"-niter", std::to_string(config.niter)},
      {"-nbpiter", std::to_string(config.nbpiter)},
      {"-bptol", Exact(config.bp_tolerance)},
      {"-gradientstep", Exact(config.gradientstep)},
      {"-lbfgsmemory", std::to_string(config.lbfgs_memory)},
      {"-l2", Exact(config.l2)},
      {"-l2node", Exact(config.l2_node)},
      {"-l2edge", Exact(config.l2_edge)},
      {"-edgeprior", Exact(config.edge_homophily)},
      {"-stop", config.stop == StopTest::kAccepted ? "accepted" : "every"},
      {"-score", config.score == ScoreBy::kMarginal ? "marginal" : "maxproduct"},
      {"-positive", config.positive.empty() ? std::string("1") : NameCodec::Encode(config.positive)},
      {"-hasvalue", config.hasvalue ? "1" : "0"},
      // How the sums are cut, and so their rounding, follows the threads
      // asked for, the processes and how the samples are shared among them.
      {"-nthreads", std::to_string(config.nthreads)},
      {"processes", std::to_string(config.num_procs)},
      {"-shares", config.shares == ShareBy::kCost ? "cost" : "count"},
      // The log a resumed run writes holds the records the checkpoint kept.
      {"-log", config.log_given ? "written" : "none"},
      {"tolerance", Exact(config.tolerance)},
  };
}

bool CheckpointWriter::Keep(const TrainingState& state) {
  // Having no file to write counts as success.
  if (path_.empty()) return true;
  TrainingCheckpoint checkpoint;
  checkpoint.data = data_;
  checkpoint.options = settings_;
  checkpoint.state = state;
  // All the records so far go in each time, not just those since the last checkpoint.
  if (history_ != nullptr) checkpoint.history = history_->records();
  return checkpoint.Save(path_);
}

bool ReadResumeFile(const Config& config, const std::string& data, TrainingCheckpoint* checkpoint) {
  // The fit is tested only after a successful load. On false, *checkpoint may already be filled,
  // so use it only on true.
  return checkpoint->Load(config.resume) && checkpoint->Fits(config.resume, data, CheckpointSettings(config));
}
