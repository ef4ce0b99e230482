#ifndef LANTHIX_DRIVER_STANDARDOUTPUT_H
#define LANTHIX_DRIVER_STANDARDOUTPUT_H

// Flushes standard output; false when a write to it has failed, with
// "standard output: cannot write: REASON" on stderr the first time.
bool FlushStandardOutput();

#endif
