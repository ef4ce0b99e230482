#ifndef LANTHIX_GRAPH_GRAPHPARTCODEC_H
#define LANTHIX_GRAPH_GRAPHPARTCODEC_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graph/FactorFunction.h"
#include "graph/GraphPartition.h"

// One part of a partitioned graph as bytes for the process that runs it,
// which then needs nothing of the whole graph: the part's global ids, its
// local graph (each variable's known label, each factor's variables and
// function), the order, the steps by level and the links. The whole-graph
// index arrays stay behind (a part that came as bytes searches its ids).
// A factor's function travels as a code both processes share (a place in
// a list of functions each builds alike). Values go in the machine's byte
// order: the processes of a run share a build.
class GraphPartCodec {
 public:
  // Appends part's bytes to out; function_codes: the code of each of the
  // part's topology's functions, by its index there.
  static void Append(const GraphPartition::Part& part, const std::vector<int32_t>& function_codes,
                     std::vector<char>* out);

  // What the receiving process knows the part must fit.
  struct Frame {
    int part = 0;       // its own part
    int num_parts = 0;  // the peers of its links lie below this
    int num_label = 0;
    // By code: the functions the factors' codes name.
    const std::vector<FactorFunction*>* functions = nullptr;
  };
  // Reads the part that starts at *offset of bytes[0, length) into part
  // (empty before) and moves *offset past it. False, with *offset left
  // where it was, when the bytes do not hold a whole part that fits frame:
  // every id, count and code is checked, so damaged bytes never give a
  // part whose propagation would index out of bounds.
  static bool Take(const char* bytes, size_t length, size_t* offset, const Frame& frame,
                   GraphPartition::Part* part);
};

#endif
