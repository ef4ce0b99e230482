#ifndef LANTHIX_DATA_TOKENIZER_H
#define LANTHIX_DATA_TOKENIZER_H

#include <string_view>
#include <vector>

// Cuts a line of a data file into its tokens.
class Tokenizer {
 public:
  // The tokens of line, as views into it, into *tokens (cleared first): the
  // maximal runs of bytes that are not ASCII white space (space, \t, \n, \v,
  // \f, \r). Bytes of 128 and above belong to tokens, NUL bytes too.
  static void Tokenize(std::string_view line, std::vector<std::string_view>* tokens);
};

#endif
