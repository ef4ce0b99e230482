#ifndef LANTHIX_DRIVER_VALUEPIECES_H
#define LANTHIX_DRIVER_VALUEPIECES_H

#include <algorithm>
#include <cstddef>

// Calls each(offset, length) for the consecutive pieces of at most
// piece_values values that make up count values, an empty run being one
// empty piece: a sender and its receiver that cut alike post and take the
// same messages.
template <typename Each>
void ForEachValuePiece(size_t piece_values, size_t count, const Each& each) {
  size_t done = 0;
  do {
    const size_t piece = std::min(piece_values, count - done);
    each(done, piece);
    done += piece;
  } while (done < count);
}

#endif
