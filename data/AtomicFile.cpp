#include "data/AtomicFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The temporary files open now, for the signal handler, which may only
// read plain memory and unlink. A program has a few files open at a time;
// one past these is simply not removed on a signal.
const int kSlots = 8;
const size_t kPathBytes = 4096;
char temp_paths[kSlots][kPathBytes];
volatile std::sig_atomic_t slot_used[kSlots];

void Register(const std::string& path) {
  if (path.size() >= kPathBytes) return;
  for (int k = 0; k < kSlots; ++k) {
    if (slot_used[k]) continue;
    std::memcpy(temp_paths[k], path.c_str(), path.size() + 1);
    slot_used[k] = 1;
    return;
  }
}

void Unregister(const std::string& path) {
  for (int k = 0; k < kSlots; ++k) {
    if (slot_used[k] && path == temp_paths[k]) slot_used[k] = 0;
  }
}

extern "C" void RemoveAndRaise(int signal_number) {
  for (int k = 0; k < kSlots; ++k) {
    if (slot_used[k]) unlink(temp_paths[k]);
  }
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

void AtomicFile::RemoveTemporariesOnSignal() {
  std::signal(SIGINT, RemoveAndRaise);
  std::signal(SIGTERM, RemoveAndRaise);
}

bool AtomicFile::Open() {
  Abort();
  std::vector<char> name(path_.begin(), path_.end());
  const char suffix[] = ".tmp.XXXXXX";
  name.insert(name.end(), suffix, suffix + sizeof(suffix));
  const int fd = mkstemp(name.data());
  if (fd < 0) return Fail(errno);
  temp_path_ = name.data();
  Register(temp_path_);
  // mkstemp creates the file private; give it the mode a plain fopen would.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  file_ = fdopen(fd, "w");
  if (file_ == nullptr) {
    const int error = errno;
    close(fd);
    return Fail(error);
  }
  return true;
}

bool AtomicFile::Commit() {
  if (file_ == nullptr) return false;
  const bool write_failed = std::ferror(file_) != 0 || std::fflush(file_) != 0;
  const int write_errno = errno;
  const bool close_failed = std::fclose(file_) != 0;
  file_ = nullptr;
  if (write_failed || close_failed) return Fail(write_failed ? write_errno : errno);
  if (std::rename(temp_path_.c_str(), path_.c_str()) != 0) return Fail(errno);
  Forget();
  return true;
}

void AtomicFile::Abort() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_path_.empty()) {
    std::remove(temp_path_.c_str());
    Forget();
  }
}

void AtomicFile::Forget() {
  Unregister(temp_path_);
  temp_path_.clear();
}

bool AtomicFile::Fail(int error) {
  std::fprintf(stderr, "%s: cannot write: %s\n", path_.c_str(), std::strerror(error != 0 ? error : EIO));
  Abort();
  return false;
}
