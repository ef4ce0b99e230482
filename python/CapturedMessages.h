#ifndef LANTHIX_PYTHON_CAPTUREDMESSAGES_H
#define LANTHIX_PYTHON_CAPTUREDMESSAGES_H

#include <cstdio>
#include <string>

// The messages the core writes to the calling thread's MessageStream while
// the object lives, collected in memory, so that the module raises them
// as an exception's text instead of printing them. It can also serve as a
// report's stream (the cross-validation table), to drop what is not asked
// for.
class CapturedMessages {
 public:
  CapturedMessages();
  ~CapturedMessages();
  CapturedMessages(const CapturedMessages&) = delete;
  CapturedMessages& operator=(const CapturedMessages&) = delete;

  FILE* stream() const { return stream_; }
  // What was written so far, without the last line feed.
  std::string Text();

 private:
  FILE* stream_ = nullptr;
  FILE* previous_ = nullptr;
  char* buffer_ = nullptr;
  size_t size_ = 0;
};

#endif
