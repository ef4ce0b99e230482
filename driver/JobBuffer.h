#ifndef LANTHIX_DRIVER_JOBBUFFER_H
#define LANTHIX_DRIVER_JOBBUFFER_H

// The job buffer: values packed without alignment or separators in the
// machine's byte order, 4-byte ints and 8-byte IEEE doubles. Each call
// advances the caller's offset past the value.
void WriteInt(char* buffer, int& offset, int value);
void WriteDouble(char* buffer, int& offset, double value);
int ReadInt(const char* buffer, int& offset);
double ReadDouble(const char* buffer, int& offset);

#endif
