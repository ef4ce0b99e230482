#include "driver/RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char kLockFile[] = ".lanthix.lock";

// A lock file of ours holds at most a process id and its line feed.
const size_t kLockBytes = 32;

// The file's first bytes, up to kLockBytes; empty when it holds none.
std::string Content(int fd) {
  char text[kLockBytes + 1] = {0};
  const ssize_t n = pread(fd, text, sizeof(text), 0);
  return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
}

// The owner's process id as its lock file says, or 0 when not written yet.
long OwnerOf(int fd) { return std::strtol(Content(fd).c_str(), nullptr, 10); }

// Whether the file is one a run of ours made: no other name, and nothing
// in it but a process id line (or nothing yet).
bool IsLockFile(int fd, const struct stat& info) {
  if (info.st_nlink != 1) return false;
  const std::string text = Content(fd);
  if (text.empty()) return true;
  if (text.size() > kLockBytes - 1 || text.back() != '\n') return false;
  for (size_t k = 0; k + 1 < text.size(); ++k) {
    if (!std::isdigit(static_cast<unsigned char>(text[k]))) return false;
  }
  return text.size() > 1;
}

// Whether fd is still the file at the lock's path: its last owner removes
// it, and a run that opened it just before holds a lock on nothing then.
bool StillInPlace(const struct stat& held) {
  struct stat named;
  return lstat(kLockFile, &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// What stands at the lock's path instead of a lock file.
const char* Misplaced(int open_error, const struct stat* info) {
  if (open_error == ELOOP) return "a symbolic link";
  if (open_error == EISDIR) return "a directory";
  if (open_error != 0) return nullptr;
  if (S_ISDIR(info->st_mode)) return "a directory";
  return S_ISREG(info->st_mode) ? nullptr : "not a regular file";
}

bool RefuseMisplaced(const char* what) {
  std::fprintf(stderr, "lanthix: %s is %s, not a lock file; remove it or run in another directory\n", kLockFile,
               what);
  return false;
}

}  // namespace

bool RunLock::Acquire() {
  Release();
  for (int attempt = 0; attempt < 8; ++attempt) {
    // No O_TRUNC: the content is only replaced once it is known to be ours.
    const int fd = open(kLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      const char* what = Misplaced(errno, nullptr);
      return what == nullptr || RefuseMisplaced(what);
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
      close(fd);
      return true;
    }
    if (const char* what = Misplaced(0, &info)) {
      close(fd);
      return RefuseMisplaced(what);
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const bool held = errno == EWOULDBLOCK;
      const long owner = held ? OwnerOf(fd) : 0;
      close(fd);
      if (!held) return true;
      const std::string who = owner > 0 ? "another run (process " + std::to_string(owner) + ")" : "another run";
      std::fprintf(stderr,
                   "lanthix: %s is writing its outputs in this directory (%s); wait for it to end or run in "
                   "another directory\n",
                   who.c_str(), kLockFile);
      return false;
    }
    if (!StillInPlace(info)) {
      close(fd);
      continue;
    }
    ours_ = IsLockFile(fd, info);
    if (ours_) {
      const std::string pid = std::to_string(static_cast<long>(getpid())) + "\n";
      if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) < 0) {
        // The lock holds all the same; only the message of a second run is poorer.
      }
    }
    fd_ = fd;
    return true;
  }
  return true;
}

void RunLock::Release() {
  if (fd_ < 0) return;
  // Removed while still held, so no run can lock the old file after this;
  // a file that is not ours stays where it was.
  if (ours_) unlink(kLockFile);
  close(fd_);
  fd_ = -1;
  ours_ = false;
}
