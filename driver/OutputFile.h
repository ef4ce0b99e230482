#ifndef LANTHIX_DRIVER_OUTPUTFILE_H
#define LANTHIX_DRIVER_OUTPUTFILE_H

#include <cstdio>
#include <string>

// An output file of the program. Either failure prints
// "PATH: cannot write: REASON" on stderr.
// Opens path for writing, or returns null.
FILE* OpenForWriting(const std::string& path);
// Closes file; false when a write or the close failed.
bool CloseWritten(FILE* file, const std::string& path);
// Flushes standard output; false when a write to it has failed, with
// "standard output: cannot write: REASON" on stderr the first time.
bool FlushStandardOutput();

#endif
