#ifndef LANTHIX_DATA_MESSAGESTREAM_H
#define LANTHIX_DATA_MESSAGESTREAM_H

#include <cstdio>

// Where the messages about a file that cannot be read, written or parsed
// go: standard error, unless the calling thread has set a stream of its
// own (the Python module does, to raise them as exceptions). Per thread,
// so that a thread that collects its messages takes no other's.
FILE* MessageStream();
// Sets the calling thread's stream (null: standard error again) and
// returns the one it replaces.
FILE* SetMessageStream(FILE* stream);

#endif
