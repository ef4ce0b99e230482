#ifndef LANTHIX_TESTS_FUZZ_FUZZUTIL_H
#define LANTHIX_TESTS_FUZZ_FUZZUTIL_H

#include <dirent.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/GlobalDataSet.h"

namespace fuzz {

// Ends the run as a sanitizer report would, so that libFuzzer keeps the
// input. The message goes where the sanitizers report, which stays open when
// libFuzzer is told to close stderr (-close_fd_mask=2).
[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
  const std::string summary = std::string(file) + ":" + std::to_string(line) + ": check failed: " + what;
  __sanitizer_report_error_summary(summary.c_str());
  std::abort();
}

#define FUZZ_CHECK(condition) ((condition) ? (void)0 : fuzz::Fail(#condition, __FILE__, __LINE__))

inline void RemoveTree(const std::string& path) {
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") std::remove((path + "/" + name).c_str());
    }
    closedir(dir);
  }
  rmdir(path.c_str());
}

// A private directory for the files the code under test reads and writes
// (training writes probability_lp.txt, evaluation pred.txt and
// probability.txt into the working directory). Created on first use,
// removed when the process exits normally. A plain array, so that no static
// destructor runs before the exit handler that needs the name.
inline const char* ScratchDir() {
  static char path[] = "/tmp/lanthix-fuzz-XXXXXX";
  static const bool made = [] {
    if (mkdtemp(path) == nullptr) Fail("mkdtemp", __FILE__, __LINE__);
    std::atexit([] { RemoveTree(path); });
    return true;
  }();
  (void)made;
  return path;
}

// Enters the scratch directory for the length of one input only: libFuzzer
// resolves its corpus and artifact paths against the directory it started in.
class InScratchDir {
 public:
  InScratchDir() {
    old_ = getcwd(nullptr, 0);
    if (old_ == nullptr || chdir(ScratchDir()) != 0) Fail("enter scratch dir", __FILE__, __LINE__);
  }
  ~InScratchDir() {
    if (chdir(old_) != 0) Fail("leave scratch dir", __FILE__, __LINE__);
    std::free(old_);
  }
  InScratchDir(const InScratchDir&) = delete;
  InScratchDir& operator=(const InScratchDir&) = delete;

 private:
  char* old_ = nullptr;
};

inline void WriteFile(const char* name, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(name, "w");
  if (file == nullptr) Fail("open input file", __FILE__, __LINE__);
  if (size > 0 && std::fwrite(data, 1, size, file) != size) Fail("write input file", __FILE__, __LINE__);
  if (std::fclose(file) != 0) Fail("close input file", __FILE__, __LINE__);
}

inline void WriteFile(const char* name, const std::string& text) {
  WriteFile(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Training prints a line per sample and iteration; libFuzzer reports on stderr.
inline void SilenceStdout() {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) Fail("silence stdout", __FILE__, __LINE__);
}

// What the model and the graphs index with, unchecked: every id within its
// dictionary, every position within its sample, counts matching the vectors,
// every value finite. With fixed dictionaries an unknown label reads as -1.
inline void CheckDataSet(const GlobalDataSet& set, bool fixed) {
  for (const DataSample* sample : set.samples) {
    FUZZ_CHECK(sample != nullptr);
    const int n = static_cast<int>(sample->nodes.size());
    FUZZ_CHECK(n > 0 && sample->num_node == n);
    FUZZ_CHECK(sample->num_edge == static_cast<int>(sample->edges.size()));
    FUZZ_CHECK(sample->num_triangle == static_cast<int>(sample->triangles.size()));
    FUZZ_CHECK(sample->attrib_values.size() == sample->attrib_ids.size());
    long long attrib_end = 0;
    for (const DataNode* node : sample->nodes) {
      FUZZ_CHECK(node->label >= (fixed ? -1 : 0) && node->label < set.num_label);
      FUZZ_CHECK(node->label_kind == 0 || node->label_kind == 1);
      // Each node's attributes follow the last one's.
      FUZZ_CHECK(node->attrib_start() == attrib_end && node->num_attrib >= 0);
      attrib_end += node->num_attrib;
      FUZZ_CHECK(attrib_end <= static_cast<long long>(sample->attrib_ids.size()));
      const int* ids = sample->AttribIds(*node);
      const double* values = sample->AttribValues(*node);
      for (int k = 0; k < node->num_attrib; ++k) {
        FUZZ_CHECK(ids[k] >= 0 && ids[k] < set.num_attrib_type);
        FUZZ_CHECK(std::isfinite(values[k]));
      }
    }
    FUZZ_CHECK(attrib_end == static_cast<long long>(sample->attrib_ids.size()));
    for (const DataEdge& edge : sample->edges) {
      FUZZ_CHECK(edge.from >= 0 && edge.from < n && edge.to >= 0 && edge.to < n);
      FUZZ_CHECK(edge.type >= 0 && edge.type < set.num_edge_type);
    }
    for (const DataTriangle* t : sample->triangles) {
      FUZZ_CHECK(t->first >= 0 && t->first < n && t->second >= 0 && t->second < n);
      FUZZ_CHECK(t->third >= 0 && t->third < n);
      FUZZ_CHECK(t->type >= 0 && t->type <= 2);
    }
  }
}

}  // namespace fuzz

#endif
