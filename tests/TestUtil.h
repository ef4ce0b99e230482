#ifndef LANTHIX_TESTS_TESTUTIL_H
#define LANTHIX_TESTS_TESTUTIL_H

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/DataSample.h"

// Set where the tests run under AddressSanitizer, which reserves address
// space that a lowered limit of it would not leave.
#if defined(__SANITIZE_ADDRESS__)
#define LANTHIX_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LANTHIX_TEST_ASAN 1
#endif
#endif

namespace testutil {

// Node i's attribute ids and values, as vectors.
inline std::vector<int> AttribIds(const DataSample& sample, int i) {
  const int* ids = sample.AttribIds(*sample.nodes[i]);
  return std::vector<int>(ids, ids + sample.nodes[i]->num_attrib);
}
inline std::vector<double> AttribValues(const DataSample& sample, int i) {
  const double* values = sample.AttribValues(*sample.nodes[i]);
  return std::vector<double>(values, values + sample.nodes[i]->num_attrib);
}

// A fresh directory under /tmp, removed with its content at the end of the test.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/lanthix-test-XXXXXX";
    path_ = mkdtemp(name);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

inline bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Compares text with a reviewed golden file. With LANTHIX_UPDATE_GOLDEN set
// in the environment the file is rewritten instead, for review before commit.
inline std::string Golden(const std::string& path, const std::string& actual) {
  if (std::getenv("LANTHIX_UPDATE_GOLDEN") != nullptr) WriteFile(path, actual);
  return ReadFile(path);
}

// The names in a directory, sorted, without "." and "..".
inline std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct RunResult {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs the program with the arguments in directory dir, capturing its output.
// shell_before: shell commands run first in the same shell (such as a ulimit);
// stdout_to: where standard output goes (read back into out).
inline RunResult RunProgram(const std::string& dir, const std::vector<std::string>& args,
                            const std::string& shell_before = "",
                            const std::string& stdout_to = "stdout.txt") {
  std::string command = "cd '" + dir + "' && " + shell_before + " '" LANTHIX_BINARY "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  command += " >" + stdout_to + " 2>stderr.txt";
  RunResult result;
  const int raw = std::system(command.c_str());
  if (raw != -1 && WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  result.out = ReadFile(dir + "/stdout.txt");
  result.err = ReadFile(dir + "/stderr.txt");
  std::remove((dir + "/stdout.txt").c_str());
  std::remove((dir + "/stderr.txt").c_str());
  return result;
}

// Writes content to train.txt in dir and trains on it: lanthix -est
// -trainfile train.txt, then args.
inline RunResult RunTraining(const TempDir& dir, const std::string& content,
                             std::vector<std::string> args = {}) {
  WriteFile(dir.File("train.txt"), content);
  args.insert(args.begin(), {"-est", "-trainfile", "train.txt"});
  return RunProgram(dir.path(), args);
}

}  // namespace testutil

#endif
