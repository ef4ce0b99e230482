#include "data/LineReader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

bool LineReader::Open(const std::string& path, bool report) {
  Close();
  path_ = path;
  report_ = report;
  file_ = std::fopen(path.c_str(), "r");
  if (file_ == nullptr) {
    if (report) std::fprintf(stderr, "%s: cannot open: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

bool LineReader::ReadLine(std::string_view* line) {
  *line = std::string_view();
  if (file_ == nullptr) return false;
  errno = 0;
  const ssize_t n = getline(&buffer_, &capacity_, file_);
  if (n < 0) {
    const int error = errno;
    // A directory opens for reading; only the first read fails.
    if (std::ferror(file_) != 0 && !failed_) {
      failed_ = true;
      if (report_) std::fprintf(stderr, "%s: cannot read: %s\n", path_.c_str(), std::strerror(error));
    } else if (std::feof(file_) == 0 && !failed_) {
      // A line longer than the memory left: getline gives up without
      // setting the error flag, so this is not the end of the file.
      failed_ = true;
      if (report_) {
        std::fprintf(stderr, "%s:%lld: cannot read the line: %s\n", path_.c_str(), line_number_ + 1,
                     std::strerror(error != 0 ? error : ENOMEM));
      }
    }
    return false;
  }
  ++line_number_;
  size_t length = static_cast<size_t>(n);
  if (length > 0 && buffer_[length - 1] == '\n') buffer_[--length] = '\0';
  *line = std::string_view(buffer_, length);
  return true;
}

void LineReader::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  line_number_ = 0;
  failed_ = false;
  std::free(buffer_);
  buffer_ = nullptr;
  capacity_ = 0;
}
