#ifndef LANTHIX_DATA_ATOMICFILE_H
#define LANTHIX_DATA_ATOMICFILE_H

#include <cstdio>
#include <string>

// A text file written beside its target ("PATH.tmp.PID.XXXXXX") and renamed
// over it on Commit, so a failed or interrupted write never leaves a
// truncated file where a good one was; a link at the target is replaced,
// not followed. A target that is no regular file (a device such as
// /dev/null, a named pipe) is written straight to instead: renaming over it
// would replace the device or the pipe itself, and a pipe's reader would
// get nothing. A link to the file on the process's own standard output or
// error (such as /dev/stdout) writes to that stream. Failures print
// "PATH: cannot write: REASON" on stderr (see MessageStream).
class AtomicFile {
 public:
  // What the name "-" stands for: a file of that name, or standard output.
  enum class Dash { kFileName, kStandardOutput };
  // Where the bytes of a target go, by what stands at its path now.
  enum class Route {
    kReplace,         // absent, a regular file or a link: beside, then renamed over
    kDirect,          // a device, a named pipe or a socket: written straight to
    kStandardOutput,  // "-" (where it means so), or a link to the file on stdout
    kStandardError,   // a link to the file on stderr
    kDirectory,       // cannot be written
  };
  static Route RouteOf(const std::string& path, Dash dash);

  // Makes SIGINT and SIGTERM remove the temporary files of the AtomicFiles
  // open at that moment before the process ends as the signal would end it.
  static void RemoveTemporariesOnSignal();
  // Removes the temporary files of path that processes which no longer
  // exist left beside it (a run killed with SIGKILL, a machine that went
  // down): regular files named exactly as Open names them, whose process
  // id is not alive. Links and everything else are left alone.
  static void RemoveStaleTemporaries(const std::string& path);

  explicit AtomicFile(const std::string& path, Dash dash = Dash::kFileName) : path_(path), dash_(dash) {}
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile() { Abort(); }

  bool Open();
  FILE* file() const { return file_; }
  // Flushes and closes the file; the target is not replaced yet. False when
  // anything failed (the target is then left as it was).
  bool Close();
  // Flushes what was written to the disk itself (fsync), so that the file
  // a Commit then renames into place is whole even after a power loss.
  // False, with the reason on stderr, when that failed.
  bool Sync();
  // Closes (when not done yet) and renames over the target; false when
  // anything failed.
  bool Commit();
  // Drops the temporary file; the target is left as it was. What has gone
  // to a device, a pipe or a standard stream cannot be taken back.
  void Abort();

 private:
  bool OpenBeside();
  bool Wrap(int fd);
  bool Fail(int error);
  void Forget();
  std::string Shown() const;

  std::string path_;
  Dash dash_;
  Route route_ = Route::kReplace;
  std::string temp_path_;
  FILE* file_ = nullptr;
  bool closed_ = false;
};

#endif
