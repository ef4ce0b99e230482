#ifndef LANTHIX_DRIVER_SCOREFILE_H
#define LANTHIX_DRIVER_SCOREFILE_H

#include <string>

// The scores of the last sample scored, in the working directory.
inline constexpr char kScoreFileName[] = "probability_lp.txt";

// Replaces "probability_lp.txt" in the working directory by content, whole
// or not at all (see AtomicFile). False, with "probability_lp.txt: cannot
// write: REASON" on stderr, on failure.
bool WriteScoreFile(const std::string& content);

#endif
