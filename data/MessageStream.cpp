/*
 * Keeps one message stream per thread, null standing for stderr, resolved at each call.
 */
#include "data/MessageStream.h"

namespace {

thread_local FILE* thread_stream = nullptr;

}  // namespace

FILE* MessageStream() { return thread_stream != nullptr ? thread_stream : stderr; }

FILE* SetMessageStream(FILE* stream) {
  FILE* previous = thread_stream;
  thread_stream = stream;
  return previous;
}
