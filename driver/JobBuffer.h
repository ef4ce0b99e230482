#ifndef LANTHIX_DRIVER_JOBBUFFER_H
#define LANTHIX_DRIVER_JOBBUFFER_H

// The job buffer: values packed without alignment or separators in the
// machine's byte order, 4-byte ints and 8-byte IEEE doubles. Each call
// advances the caller's offset past the value; offsets are 64-bit, since a
// share may pass 2 GiB.
void WriteInt(char* buffer, long long& offset, int value);
void WriteDouble(char* buffer, long long& offset, double value);
int ReadInt(const char* buffer, long long& offset);
double ReadDouble(const char* buffer, long long& offset);

#endif
