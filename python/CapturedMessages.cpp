/*
 * Swaps a memory buffer in as the message stream; nested captures must end in reverse order of
 * creation.
 */
#include "python/CapturedMessages.h"

#include <cstdlib>
#include <new>

#include "data/MessageStream.h"

CapturedMessages::CapturedMessages() : stream_(open_memstream(&buffer_, &size_)) {
  if (stream_ == nullptr) throw std::bad_alloc();
  previous_ = SetMessageStream(stream_);
}

CapturedMessages::~CapturedMessages() {
  SetMessageStream(previous_);
  // fclose still flushes into buffer_, so free comes last.
  std::fclose(stream_);
  std::free(buffer_);
}

std::string CapturedMessages::Text() {
  // The flush brings buffer_ and size_ up to date.
  std::fflush(stream_);
  std::string text(buffer_, size_);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}
