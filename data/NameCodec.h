#ifndef LANTHIX_DATA_NAMECODEC_H
#define LANTHIX_DATA_NAMECODEC_H

#include <string>
#include <string_view>

// Names (labels, attributes, edge types) written as one quoted field, so
// that any byte string, the empty one and those with blanks or line breaks
// included, reads back identical: "..." with \\, \", \t, \n, \r and \xHH
// for the other control bytes; every other byte as it is.
class NameCodec {
 public:
  static std::string Encode(std::string_view name);
  // Decodes a field Encode wrote, quotes included, into *name. False, with
  // what is wrong in *error, when the field is not one.
  static bool Decode(std::string_view field, std::string* name, std::string* error);
};

#endif
