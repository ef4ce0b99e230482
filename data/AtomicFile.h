#ifndef LANTHIX_DATA_ATOMICFILE_H
#define LANTHIX_DATA_ATOMICFILE_H

#include <cstdio>
#include <string>

// A text file written beside its target and renamed over it on Commit, so a
// failed or interrupted write never leaves a truncated file where a good one
// was; a link at the target is replaced, not followed. Failures print
// "PATH: cannot write: REASON" on stderr.
class AtomicFile {
 public:
  // Makes SIGINT and SIGTERM remove the temporary files of the AtomicFiles
  // open at that moment before the process ends as the signal would end it.
  static void RemoveTemporariesOnSignal();

  explicit AtomicFile(const std::string& path) : path_(path) {}
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile() { Abort(); }

  bool Open();
  FILE* file() const { return file_; }
  // Flushes, closes and renames over the target; false when anything failed.
  bool Commit();
  // Drops the temporary file; the target is left as it was.
  void Abort();

 private:
  bool Fail(int error);
  void Forget();

  std::string path_;
  std::string temp_path_;
  FILE* file_ = nullptr;
};

#endif
