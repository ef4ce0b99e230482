// Line numbers are counted in 64 bits: a file of more than 2^31 lines (a few
// gigabytes of short lines) names its lines right in error messages. Too slow
// to read in a test, so the type is checked instead.
#include "data/LineReader.h"

#include <type_traits>
#include <utility>

static_assert(sizeof(std::declval<const LineReader&>().line_number()) >= 8,
              "line numbers must not wrap past 2^31 lines");
