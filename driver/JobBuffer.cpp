/*
 * Packs and unpacks numbers at a running offset; reads must follow the order and types of the
 * writes, since nothing in the bytes tells them apart.
 */
#include "driver/JobBuffer.h"

#include <cstdint>
#include <cstring>

static_assert(sizeof(int) == 4 && sizeof(double) == 8, "the job buffer packs 4-byte ints and 8-byte doubles");

void WriteInt(char* buffer, long long& offset, int value) {
  // Copied bytewise because offset may be unaligned for the type.
  std::memcpy(buffer + offset, &value, 4);
  offset += 4;
}

void WriteDouble(char* buffer, long long& offset, double value) {
  std::memcpy(buffer + offset, &value, 8);
  offset += 8;
}

int ReadInt(const char* buffer, long long& offset) {
  int value;
  std::memcpy(&value, buffer + offset, 4);
  offset += 4;
  return value;
}

double ReadDouble(const char* buffer, long long& offset) {
  double value;
  std::memcpy(&value, buffer + offset, 8);
  offset += 8;
  return value;
}
