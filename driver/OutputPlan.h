#ifndef LANTHIX_DRIVER_OUTPUTPLAN_H
#define LANTHIX_DRIVER_OUTPUTPLAN_H

#include <string>
#include <vector>

#include "data/AtomicFile.h"

// The files a run reads and writes, checked before it reads anything: an
// output must not be an input or another output (it would overwrite it),
// and every output must be writable where it stands, so that a long run
// does not find out at its end that its weights or tables have nowhere to
// go. Files are compared by device and inode where they exist, by their
// absolute name (folder resolved) otherwise. Only outputs that are
// replaced by a file of their own count: a device, a pipe or standard
// output takes any number of writers and destroys nothing.
class OutputPlan {
 public:
  // what: the option that names the file ("-trainfile"), or for a file of
  // fixed name what it holds ("the label dictionary").
  void Input(const std::string& what, const std::string& path);
  void Output(const std::string& what, const std::string& path,
              AtomicFile::Dash dash = AtomicFile::Dash::kFileName);

  // 0 when the run may start. Otherwise the status, the message being on
  // stderr: 2 (a usage error) for two names of one file, 1 for an output
  // that cannot be written ("PATH: cannot write: REASON").
  int Check() const;
  // Removes what runs killed before their end left beside the outputs
  // (AtomicFile::RemoveStaleTemporaries).
  void RemoveStaleTemporaries() const;

 private:
  struct Entry {
    std::string what;
    std::string path;
    AtomicFile::Dash dash;
    bool output;
  };
  static std::string Describe(const Entry& entry);
  static bool SameFile(const Entry& a, const Entry& b);
  static bool Writable(const Entry& output);

  std::vector<Entry> entries_;
};

#endif
