#ifndef LANTHIX_DATA_TEXTFILE_H
#define LANTHIX_DATA_TEXTFILE_H

#include <string>

// Appends the whole content of the file to text. False, with
// "PATH: cannot open: REASON" or "PATH: cannot read: REASON" on stderr (see
// MessageStream), on failure.
bool ReadTextFile(const std::string& path, std::string* text);

#endif
