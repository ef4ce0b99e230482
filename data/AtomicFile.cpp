#include "data/AtomicFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

bool AtomicFile::Open() {
  Abort();
  std::vector<char> name(path_.begin(), path_.end());
  const char suffix[] = ".tmp.XXXXXX";
  name.insert(name.end(), suffix, suffix + sizeof(suffix));
  const int fd = mkstemp(name.data());
  if (fd < 0) return Fail(errno);
  temp_path_ = name.data();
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
  temp_path_.clear();
  return true;
}

void AtomicFile::Abort() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_path_.empty()) {
    std::remove(temp_path_.c_str());
    temp_path_.clear();
  }
}

bool AtomicFile::Fail(int error) {
  std::fprintf(stderr, "%s: cannot write: %s\n", path_.c_str(), std::strerror(error != 0 ? error : EIO));
  Abort();
  return false;
}
