/*
 * Converts names to quoted, escaped text and back. Encode escapes byte by byte; Decode strips the
 * outer quotes, undoes the escapes and stops at the first one it does not know.
 */
#include "data/NameCodec.h"

#include <cstdio>

std::string NameCodec::Encode(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    // Where char is signed, a byte such as 0xc3 is negative and would pass for a control byte
    // below 0x20.
    const unsigned char byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          char hex[5];
          std::snprintf(hex, sizeof(hex), "\\x%02x", byte);
          out += hex;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool NameCodec::Decode(std::string_view field, std::string* name, std::string* error) {
  // The length test keeps a single quote character from counting as both the opening and the
  // closing one.
  if (field.size() < 2 || field.front() != '"' || field.back() != '"') {
    *error = "a name must be quoted";
    return false;
  }
  const std::string_view body = field.substr(1, field.size() - 2);
  name->clear();
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '"') {
      *error = "a quote inside a name must be escaped";
      return false;
    }
    if (c != '\\') {
      *name += c;
      continue;
    }
    if (i + 1 >= body.size()) {
      *error = "a name ends in a lone backslash";
      return false;
    }
    const char e = body[++i];
    if (e == '\\' || e == '"') {
      *name += e;
    } else if (e == 't') {
      *name += '\t';
    } else if (e == 'n') {
      *name += '\n';
    } else if (e == 'r') {
      *name += '\r';
    } else if (e == 'x' && i + 2 < body.size() && HexDigit(body[i + 1]) >= 0 && HexDigit(body[i + 2]) >= 0) {
      *name += static_cast<char>(HexDigit(body[i + 1]) * 16 + HexDigit(body[i + 2]));
      // Moves to the second digit, which the loop's own step then passes; \x1f has just given 1 *
      // 16 + 15 = 31.
      i += 2;
    } else {
      *error = std::string("bad escape '\\") + e + "' in a name";
      return false;
    }
  }
  return true;
}
