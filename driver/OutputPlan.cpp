/*
 * Gathers the files of a run as entries, then judges them together before any work is done. Check
 * first looks for two names of one file and then tests whether each output can be written; its
 * result serves as the exit status. An output is compared only with the entries before it, so
 * inputs must be added ahead of outputs. AtomicFile::RouteOf decides throughout which outputs are
 * replaced by rename and so can destroy another file.
 */
#include "driver/OutputPlan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Route = AtomicFile::Route;

// The folder a file of path is made in: what comes before its last slash.
std::string FolderOf(const std::string& path) {
  // "out/x.csv" gives "out", "x.csv" gives "." and "/x.csv" gives "/", which a plain substr would
  // leave empty.
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// path from the root, its folder with links and dots resolved where it
// exists: two names of a file not made yet agree on it.
std::string Absolute(const std::string& path) {
  std::string absolute = path;
  if (path[0] != '/') {
    if (char* cwd = getcwd(nullptr, 0)) {
      absolute = std::string(cwd) + "/" + path;
      std::free(cwd);
    }
  }
  // Only the folder is resolved, since realpath fails on a file that does not exist yet. From
  // /a/b, "../x.csv" becomes "/a/b/../x.csv", its folder "/a", and the result "/a/x.csv".
  char* folder = realpath(FolderOf(absolute).c_str(), nullptr);
  if (folder == nullptr) return absolute;
  std::string resolved = folder;
  std::free(folder);
  if (resolved.back() != '/') resolved += '/';
  return resolved + absolute.substr(absolute.rfind('/') + 1);
}

// Returns false in every case, so that a test can end in "|| CannotWrite(path, errno)".
bool CannotWrite(const std::string& path, int error) {
  std::fprintf(stderr, "%s: cannot write: %s\n", path.c_str(), std::strerror(error));
  return false;
}

}  // namespace

void OutputPlan::Input(const std::string& what, const std::string& path) {
  entries_.push_back({what, path, AtomicFile::Dash::kFileName, false});
}

void OutputPlan::Output(const std::string& what, const std::string& path, AtomicFile::Dash dash) {
  entries_.push_back({what, path, dash, true});
}

std::string OutputPlan::Describe(const Entry& entry) { return entry.what + " " + entry.path; }

bool OutputPlan::SameFile(const Entry& a, const Entry& b) {
  struct stat sa, sb;
  const bool a_exists = stat(a.path.c_str(), &sa) == 0;
  const bool b_exists = stat(b.path.c_str(), &sb) == 0;
  if (a_exists && b_exists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  // A file that exists cannot be one that does not, so names are compared only when both are
  // missing.
  return !a_exists && !b_exists && Absolute(a.path) == Absolute(b.path);
}

bool OutputPlan::Writable(const Entry& output) {
  const std::string& path = output.path;
  if (path.empty()) {
    std::fprintf(stderr, "%s \"\": cannot write: the file name is empty\n", output.what.c_str());
    return false;
  }
  switch (AtomicFile::RouteOf(path, output.dash)) {
    case Route::kStandardOutput:
    case Route::kStandardError:
      return true;
    case Route::kDirectory:
      return CannotWrite(path, EISDIR);
    case Route::kDirect:
      return access(path.c_str(), W_OK) == 0 || CannotWrite(path, errno);
    case Route::kReplace:
      break;
  }
  // The file is made beside the target and renamed over it: its folder
  // must take a new file.
  struct stat info;
  // ENOENT passes because the target need not exist yet; a missing folder gives it too and is
  // caught by the next stat.
  if (lstat(path.c_str(), &info) != 0 && errno != ENOENT) return CannotWrite(path, errno);
  const std::string folder = FolderOf(path);
  if (stat(folder.c_str(), &info) != 0) return CannotWrite(path, errno);
  if (!S_ISDIR(info.st_mode)) return CannotWrite(path, ENOTDIR);
  // Making and renaming a file in a folder takes both write and search permission on it.
  return access(folder.c_str(), W_OK | X_OK) == 0 || CannotWrite(path, errno);
}

// Clashes are sought before write access is tested, so a run with both troubles returns 2, not 1.
int OutputPlan::Check() const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& output = entries_[i];
    if (!output.output || output.path.empty() || AtomicFile::RouteOf(output.path, output.dash) != Route::kReplace) {
      continue;
    }
    for (size_t j = 0; j < i; ++j) {
      const Entry& other = entries_[j];
      // An empty path names no file to clash with; Writable refuses it later if it is an output.
      if (other.path.empty()) continue;
      if (other.output && AtomicFile::RouteOf(other.path, other.dash) != Route::kReplace) continue;
      if (!SameFile(output, other)) continue;
      if (other.output) {
        std::fprintf(stderr, "lanthix: %s and %s are the same file: one output would overwrite the other\n",
                     Describe(other).c_str(), Describe(output).c_str());
      } else {
        std::fprintf(stderr, "lanthix: %s would overwrite %s: they are the same file\n", Describe(output).c_str(),
                     Describe(other).c_str());
      }
      return 2;
    }
  }
  for (const Entry& entry : entries_) {
    if (entry.output && !Writable(entry)) return 1;
  }
  return 0;
}

void OutputPlan::RemoveStaleTemporaries() const {
  for (const Entry& entry : entries_) {
    if (!entry.output || entry.path.empty()) continue;
    if (AtomicFile::RouteOf(entry.path, entry.dash) == Route::kReplace) AtomicFile::RemoveStaleTemporaries(entry.path);
  }
}
