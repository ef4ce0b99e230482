#include "data/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/MessageStream.h"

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

// Whether descriptor fd of this process is open on the file of info.
bool IsOpenOn(int fd, const struct stat& info) {
  struct stat open;
  return fstat(fd, &open) == 0 && open.st_dev == info.st_dev && open.st_ino == info.st_ino;
}

// The temporary names of a target end in ".tmp.PID.XXXXXX", the six
// characters being mkstemp's letters and digits.
const char kTempMark[] = ".tmp.";
const char kTempUnique[] = "XXXXXX";

// The process id in name when name is a temporary of the target whose name
// begins the prefix (the target's base name and kTempMark); 0 otherwise.
long TemporaryPid(const char* name, const std::string& prefix) {
  if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return 0;
  const char* p = name + prefix.size();
  long pid = 0;
  int digits = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)) && digits < 10; ++p, ++digits) pid = pid * 10 + (*p - '0');
  if (digits == 0 || *p != '.' || pid <= 0 || pid > INT_MAX) return 0;
  ++p;
  const size_t unique = sizeof(kTempUnique) - 1;
  if (std::strlen(p) != unique) return 0;
  for (size_t k = 0; k < unique; ++k) {
    if (!std::isalnum(static_cast<unsigned char>(p[k]))) return 0;
  }
  return pid;
}

}  // namespace

AtomicFile::Route AtomicFile::RouteOf(const std::string& path, Dash dash) {
  if (dash == Dash::kStandardOutput && path == "-") return Route::kStandardOutput;
  struct stat named;
  // Absent, or not reachable: making the temporary file says why.
  if (lstat(path.c_str(), &named) != 0) return Route::kReplace;
  if (S_ISLNK(named.st_mode)) {
    // /dev/stdout and its kin: the stream itself, wherever it goes. Any
    // other link is replaced: one planted in a shared folder must not lead
    // the writes into a file or a device of someone else's.
    struct stat target;
    if (stat(path.c_str(), &target) != 0) return Route::kReplace;
    if (IsOpenOn(STDOUT_FILENO, target)) return Route::kStandardOutput;
    if (IsOpenOn(STDERR_FILENO, target)) return Route::kStandardError;
    return Route::kReplace;
  }
  if (S_ISREG(named.st_mode)) return Route::kReplace;
  if (S_ISDIR(named.st_mode)) return Route::kDirectory;
  return Route::kDirect;
}

void AtomicFile::RemoveTemporariesOnSignal() {
  std::signal(SIGINT, RemoveAndRaise);
  std::signal(SIGTERM, RemoveAndRaise);
}

void AtomicFile::RemoveStaleTemporaries(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) return;
  const std::string prefix = base + kTempMark;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  const long self = static_cast<long>(getpid());
  while (const dirent* entry = readdir(dir)) {
    const long pid = TemporaryPid(entry->d_name, prefix);
    if (pid == 0 || pid == self) continue;
    struct stat info;
    if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    // Only a process that is gone: one of another user (EPERM) is alive.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
}

bool AtomicFile::Open() {
  Abort();
  route_ = RouteOf(path_, dash_);
  switch (route_) {
    case Route::kStandardOutput:
      file_ = stdout;
      return true;
    case Route::kStandardError:
      file_ = stderr;
      return true;
    case Route::kDirectory:
      return Fail(EISDIR);
    case Route::kDirect:
      break;
    case Route::kReplace:
      return OpenBeside();
  }
  const int fd = open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Fail(errno);
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    // A regular file took the device's place meanwhile: it is replaced as
    // any regular file is, not written over in place.
    close(fd);
    route_ = Route::kReplace;
    return OpenBeside();
  }
  return Wrap(fd);
}

bool AtomicFile::OpenBeside() {
  std::vector<char> name(path_.begin(), path_.end());
  const std::string suffix = kTempMark + std::to_string(static_cast<long>(getpid())) + "." + kTempUnique;
  name.insert(name.end(), suffix.begin(), suffix.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) return Fail(errno);
  temp_path_ = name.data();
  Register(temp_path_);
  // mkstemp creates the file private; give it the mode a plain fopen would.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  return Wrap(fd);
}

bool AtomicFile::Wrap(int fd) {
  file_ = fdopen(fd, "w");
  if (file_ != nullptr) return true;
  const int error = errno;
  close(fd);
  return Fail(error);
}

bool AtomicFile::Close() {
  if (closed_) return true;
  if (file_ == nullptr) return false;
  const bool write_failed = std::ferror(file_) != 0 || std::fflush(file_) != 0;
  const int write_errno = errno;
  const bool stream = route_ == Route::kStandardOutput || route_ == Route::kStandardError;
  const bool close_failed = !stream && std::fclose(file_) != 0;
  file_ = nullptr;
  if (write_failed || close_failed) return Fail(write_failed ? write_errno : errno);
  closed_ = true;
  return true;
}

bool AtomicFile::Sync() {
  if (file_ == nullptr) return false;
  if (std::fflush(file_) != 0) return Fail(errno);
  // A device, a pipe or a stream is not a file on disk to flush.
  if (route_ == Route::kReplace && fsync(fileno(file_)) != 0) return Fail(errno);
  return true;
}

bool AtomicFile::Commit() {
  if (!Close()) return false;
  if (!temp_path_.empty() && std::rename(temp_path_.c_str(), path_.c_str()) != 0) return Fail(errno);
  Forget();
  closed_ = false;
  return true;
}

void AtomicFile::Abort() {
  const bool stream = route_ == Route::kStandardOutput || route_ == Route::kStandardError;
  if (file_ != nullptr && !stream) std::fclose(file_);
  file_ = nullptr;
  closed_ = false;
  if (!temp_path_.empty()) {
    std::remove(temp_path_.c_str());
    Forget();
  }
}

void AtomicFile::Forget() {
  Unregister(temp_path_);
  temp_path_.clear();
}

std::string AtomicFile::Shown() const {
  if (route_ == Route::kStandardOutput) return "standard output";
  if (route_ == Route::kStandardError) return "standard error";
  return path_;
}

bool AtomicFile::Fail(int error) {
  std::fprintf(MessageStream(), "%s: cannot write: %s\n", Shown().c_str(), std::strerror(error != 0 ? error : EIO));
  Abort();
  return false;
}
