#include "driver/RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char kLockFile[] = ".lanthix.lock";

// The owner's process id as its lock file says, or 0 when not written yet.
long OwnerOf(int fd) {
  char text[32] = {0};
  const ssize_t n = pread(fd, text, sizeof(text) - 1, 0);
  return n > 0 ? std::strtol(text, nullptr, 10) : 0;
}

// Whether fd is still the file at the lock's path: its last owner removes
// it, and a run that opened it just before holds a lock on nothing then.
bool StillInPlace(int fd) {
  struct stat held, named;
  return fstat(fd, &held) == 0 && stat(kLockFile, &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

bool RunLock::Acquire() {
  Release();
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = open(kLockFile, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return true;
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
    if (!StillInPlace(fd)) {
      close(fd);
      continue;
    }
    const std::string pid = std::to_string(static_cast<long>(getpid())) + "\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) < 0) {
      // The lock holds all the same; only the message of a second run is poorer.
    }
    fd_ = fd;
    return true;
  }
  return true;
}

void RunLock::Release() {
  if (fd_ < 0) return;
  // Removed while still held, so no run can lock the old file after this.
  unlink(kLockFile);
  close(fd_);
  fd_ = -1;
}
