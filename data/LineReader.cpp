#include "data/LineReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// What one read asks for: large reads keep the system calls few, and a
// line that fits in one read is handed out where it was read.
constexpr size_t kChunk = size_t{1} << 20;
// Less free room than this after the bytes held makes the buffer grow.
constexpr size_t kMinRead = size_t{1} << 16;

}  // namespace

bool LineReader::Open(const std::string& path, bool report) {
  Close();
  path_ = path;
  report_ = report;
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    if (report) std::fprintf(stderr, "%s: cannot open: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

bool LineReader::SetRange(long long begin, long long end) {
  // One byte before begin is read too: a line starts at begin only when that
  // byte is a line feed, and then the skipped "line" is that feed alone.
  const long long from = begin > 0 ? begin - 1 : 0;
  if (lseek(fd_, from, SEEK_SET) != from) {
    failed_ = true;
    return false;
  }
  base_offset_ = from;
  skip_first_ = begin > 0;
  range_end_ = end;
  return true;
}

bool LineReader::ReadLine(std::string_view* line) {
  *line = std::string_view();
  if (fd_ < 0 || failed_) return false;
  if (skip_first_) {
    skip_first_ = false;
    if (!ReadLine(line)) return false;
    line_number_ = 0;
  }
  if (range_end_ >= 0 && NextLineOffset() >= range_end_) return false;
  const auto max_line = static_cast<unsigned long long>(max_line_);
  while (true) {
    char* start = buffer_ + begin_;
    const size_t held = end_ - begin_;
    if (scanned_ < held) {
      char* feed = static_cast<char*>(std::memchr(start + scanned_, '\n', held - scanned_));
      if (feed != nullptr) {
        const size_t length = static_cast<size_t>(feed - start);
        if (length > max_line) break;
        *feed = '\0';
        begin_ += length + 1;
        scanned_ = 0;
        ++line_number_;
        *line = std::string_view(start, length);
        return true;
      }
      scanned_ = held;
    }
    if (held > max_line) break;
    if (at_end_) {
      if (held == 0) return false;
      start[held] = '\0';  // the byte kept free beyond end_
      begin_ = end_;
      scanned_ = 0;
      ++line_number_;
      *line = std::string_view(start, held);
      return true;
    }
    if (!Fill() && failed_) return false;
  }
  failed_ = true;
  if (report_) {
    std::fprintf(stderr, "%s:%lld: line longer than %lld bytes (raise it with -maxline)\n", path_.c_str(),
                 line_number_ + 1, max_line_);
  }
  return false;
}

bool LineReader::Fill() {
  const size_t held = end_ - begin_;
  if (begin_ > 0) {
    std::memmove(buffer_, buffer_ + begin_, held);
    base_offset_ += static_cast<long long>(begin_);
    begin_ = 0;
    end_ = held;
  }
  if (capacity_ - end_ < kMinRead + 1) {
    // Enough for the longest line allowed and one more read: the line
    // that passes the bound is found before the buffer grows further.
    const auto max_line = static_cast<unsigned long long>(max_line_);
    const size_t limit = max_line > SIZE_MAX - kChunk - 2 ? SIZE_MAX : static_cast<size_t>(max_line) + kChunk + 2;
    const size_t wanted = std::max(capacity_ > SIZE_MAX / 2 ? SIZE_MAX : 2 * capacity_, end_ + kChunk + 1);
    const size_t capacity = std::min(wanted, limit);
    char* grown = static_cast<char*>(std::realloc(buffer_, capacity));
    if (grown == nullptr) {
      failed_ = true;
      if (report_) {
        std::fprintf(stderr, "%s:%lld: cannot read the line: %s\n", path_.c_str(), line_number_ + 1,
                     std::strerror(ENOMEM));
      }
      return false;
    }
    buffer_ = grown;
    capacity_ = capacity;
  }
  const size_t room = std::min(capacity_ - end_ - 1, size_t{1} << 30);
  ssize_t n;
  do {
    n = read(fd_, buffer_ + end_, room);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    failed_ = true;
    if (report_) std::fprintf(stderr, "%s: cannot read: %s\n", path_.c_str(), std::strerror(errno));
    return false;
  }
  if (n == 0) {
    at_end_ = true;
    return false;
  }
  end_ += static_cast<size_t>(n);
  return true;
}

void LineReader::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  line_number_ = 0;
  failed_ = false;
  at_end_ = false;
  std::free(buffer_);
  buffer_ = nullptr;
  capacity_ = 0;
  begin_ = end_ = scanned_ = 0;
  base_offset_ = 0;
  range_end_ = -1;
  skip_first_ = false;
}
