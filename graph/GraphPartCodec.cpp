/*
 * Turns one part of a partitioned graph into a flat run of bytes and builds it again from them.
 * Append writes arrays in a fixed order, each led by its count, and Take reads them in that same
 * order, so the two must change together. Reading goes through a Reader whose failure sticks, and
 * what is read goes into a temporary part, checked as it grows: the ids give the local numbering,
 * the topology is built over that, and the steps and links are then held against both. Local ids
 * are not sent, since merging owned and ghost ids gives them again.
 */
#include "graph/GraphPartCodec.h"

#include <climits>
#include <cstring>
#include <type_traits>

namespace {

using Part = GraphPartition::Part;

// Appends the raw bytes as they lie in memory, with no padding or alignment between items; the
// reader must therefore copy values out rather than point into the buffer.
void Put(const void* from, size_t bytes, std::vector<char>* out) {
  const char* at = static_cast<const char*>(from);
  out->insert(out->end(), at, at + bytes);
}

// Widens the count to eight bytes whatever the size of size_t, because Reader::Count takes exactly
// eight.
void PutCount(size_t count, std::vector<char>* out) {
  const uint64_t wide = count;
  Put(&wide, 8, out);
}

// Layout: an eight-byte count of elements, not of bytes, then the elements. An empty array is its
// zero count alone, so three int32_t values take 8 + 12 = 20 bytes and none take 8.
template <typename T>
void PutArray(const std::vector<T>& values, std::vector<char>* out) {
  static_assert(std::is_trivially_copyable<T>::value, "arrays travel as their bytes");
  PutCount(values.size(), out);
  if (!values.empty()) Put(values.data(), values.size() * sizeof(T), out);
}

// Writes no count of levels: Take gets it from the size of boundary_end, so levels must hold as
// many entries as that array. A level without links still writes its zero count, which keeps the
// later levels in place.
void PutLinks(const std::vector<std::vector<GraphPartition::Link>>& levels, std::vector<char>* out) {
  // Link messages are copied as whole structs, so padding or an added field would change the byte
  // layout; this stops the build in that case.
  static_assert(sizeof(GraphPartition::BoundaryMessage) == 8, "a boundary message travels as its two ints");
  for (const std::vector<GraphPartition::Link>& links : levels) {
    PutCount(links.size(), out);
    for (const GraphPartition::Link& link : links) {
      const int32_t peer = link.peer;
      Put(&peer, 4, out);
      PutArray(link.messages, out);
    }
  }
}

// Reads from bytes of known length; a read that would pass the end fails,
// and every later one too.
class Reader {
 public:
  // Needs offset <= length, which Take checks first: the remaining size is found by an unsigned
  // subtraction that would otherwise wrap.
  Reader(const char* bytes, size_t length, size_t offset) : bytes_(bytes), length_(length), offset_(offset) {}

  // Once false it stays false, so callers may make several reads and test it once at the end.
  bool ok = true;

  bool Get(void* to, size_t bytes) {
    // Compares with the bytes that remain instead of adding to offset_, as a huge request could
    // overflow the sum and seem to fit.
    if (!ok || length_ - offset_ < bytes) return ok = false;
    // The target may be the data() of an empty vector, which can be null, and memcpy must not be
    // given null even for zero bytes.
    if (bytes > 0) std::memcpy(to, bytes_ + offset_, bytes);
    offset_ += bytes;
    return true;
  }
  // A count of items of item_bytes each that the rest of the bytes hold.
  size_t Count(size_t item_bytes) {
    uint64_t count = 0;
    Get(&count, 8);
    // Bounds the count before anyone allocates by it. With 30 bytes left and items of 12, a count
    // of 2 passes and 3 fails. Dividing the remainder, rather than multiplying the count, also
    // keeps count * item_bytes from overflowing later.
    if (ok && item_bytes > 0 && count > (length_ - offset_) / item_bytes) ok = false;
    // A failed count reads as 0, so a loop over it does not run.
    return ok ? static_cast<size_t>(count) : 0;
  }
  template <typename T>
  bool Array(std::vector<T>* values) {
    const size_t count = Count(sizeof(T));
    if (!ok) return false;
    values->resize(count);
    return Get(values->data(), count * sizeof(T));
  }
  size_t offset() const { return offset_; }

 private:
  const char* bytes_;
  size_t length_;
  size_t offset_;
};

// Sorted strictly upward, none negative.
bool Ascending(const std::vector<int32_t>& ids) {
  for (size_t k = 0; k < ids.size(); ++k) {
    if (ids[k] < 0 || (k > 0 && ids[k] <= ids[k - 1])) return false;
  }
  return true;
}

// The owned ids and the ghosts (each sorted, disjoint) as the part's local
// ids, and which of those are owned; false when they are not so.
bool LocalIds(const std::vector<int32_t>& owned, const std::vector<int32_t>& ghosts, std::vector<int32_t>* local,
              std::vector<bool>* is_owned) {
  // The merge below finds an id present in both lists only if each list is strictly ascending, so
  // this comes first.
  if (!Ascending(owned) || !Ascending(ghosts)) return false;
  local->clear();
  local->reserve(owned.size() + ghosts.size());
  is_owned->assign(owned.size() + ghosts.size(), false);
  size_t a = 0, b = 0;
  while (a < owned.size() || b < ghosts.size()) {
    // Takes the smaller head, or whichever list is left. Owned {1, 4} and ghosts {2} give local
    // {1, 2, 4} with flags true, false, true; an id's local number is its place in that list.
    const bool take_owned = b == ghosts.size() || (a < owned.size() && owned[a] < ghosts[b]);
    if (a < owned.size() && b < ghosts.size() && owned[a] == ghosts[b]) return false;
    // The size before the push is the local id about to be given, so the flag must be set first.
    if (take_owned) (*is_owned)[local->size()] = true;
    local->push_back(take_owned ? owned[a++] : ghosts[b++]);
  }
  return true;
}

// Reads what PutLinks wrote for the given number of levels. The topology must already be built,
// because a message's slot is judged by the arity of its factor.
bool TakeLinks(Reader* in, size_t levels, const GraphPartCodec::Frame& frame, const GraphTopology& topology,
               std::vector<std::vector<GraphPartition::Link>>* out) {
  out->assign(levels, {});
  for (size_t l = 0; l < levels && in->ok; ++l) {
    // Each link takes at least its peer and its count.
    const size_t count = in->Count(12);
    for (size_t k = 0; k < count && in->ok; ++k) {
      GraphPartition::Link link;
      int32_t peer = -1;
      in->Get(&peer, 4);
      link.peer = peer;
      if (!in->Array(&link.messages)) return false;
      if (peer < 0 || peer >= frame.num_parts || peer == frame.part) return false;
      for (const GraphPartition::BoundaryMessage& m : link.messages) {
        if (m.factor < 0 || m.factor >= topology.factor_count()) return false;
        // Each position t of a factor has two slots, 2t for the variable's message and 2t + 1 for
        // the factor's, so an edge allows 0 to 3 and a triangle 0 to 5.
        if (m.slot < 0 || m.slot >= 2 * topology.FactorArity(m.factor)) return false;
      }
      (*out)[l].push_back(std::move(link));
    }
  }
  return in->ok;
}

// The local graph: each variable's known label (-1: hidden), each factor's
// arity, variables and function code.
bool TakeTopology(Reader* in, const GraphPartCodec::Frame& frame, Part* part) {
  // All four arrays are read and checked before the topology is touched. The local id lists must
  // be set by then, as their sizes decide how many labels, arities and codes are accepted.
  std::vector<int32_t> known;
  std::vector<uint8_t> arity;
  std::vector<int32_t> variables;
  std::vector<int32_t> codes;
  if (!in->Array(&known) || !in->Array(&arity) || !in->Array(&variables) || !in->Array(&codes)) return false;
  const size_t num_var = part->local_variable.size();
  const size_t num_factor = part->local_factor.size();
  if (known.size() != num_var || arity.size() != num_factor || codes.size() != num_factor) return false;
  // Nodes are numbered in one int range, variables first and then factors, so the sum has to fit
  // and not just each count.
  if (num_var + num_factor > static_cast<size_t>(INT_MAX)) return false;
  for (int32_t label : known) {
    if (label < -1 || label >= frame.num_label) return false;
  }
  // The variables of all factors lie end to end with only the arities to divide them. Arities 2,
  // 3, 2 need exactly 7 entries; any other number would make the walk below stop short or run
  // over.
  size_t positions = 0;
  for (uint8_t a : arity) {
    if (a != 2 && a != 3) return false;
    positions += a;
  }
  if (positions != variables.size()) return false;
  for (int32_t v : variables) {
    if (v < 0 || static_cast<size_t>(v) >= num_var) return false;
  }
  // Without a function list the count is 0, so every code fails the range test before the list is
  // dereferenced.
  const size_t functions = frame.functions != nullptr ? frame.functions->size() : 0;
  for (int32_t code : codes) {
    if (code < 0 || static_cast<size_t>(code) >= functions || (*frame.functions)[code] == nullptr) return false;
  }
  GraphTopology& topology = part->topology;
  topology.Prepare(static_cast<int>(num_var), static_cast<int>(num_factor), frame.num_label);
  for (size_t v = 0; v < num_var; ++v) {
    topology.SetVariableLabel(static_cast<int>(v), known[v] < 0 ? 0 : known[v], known[v] < 0 ? 1 : 0);
  }
  const int32_t* at = variables.data();
  // Factors are added in local order, since order, steps and links refer to them by that number.
  for (size_t f = 0; f < num_factor; ++f) {
    FactorFunction* func = (*frame.functions)[codes[f]];
    if (arity[f] == 2) {
      topology.AddEdgeFactor(at[0], at[1], func);
    } else {
      topology.AddTriangleFactor(at[0], at[1], at[2], func);
    }
    at += arity[f];
  }
  return true;
}

// The order holds every local node once; the steps are the owned nodes,
// each once, every level's of one kind, in levels that cover them in
// sequence, each level's boundary steps a prefix of it.
bool StepsFit(const Part& part, const std::vector<bool>& owned_var, const std::vector<bool>& owned_factor) {
  const size_t num_var = part.local_variable.size();
  const size_t num_node = num_var + part.local_factor.size();
  // The right length, ids in range and no repeats together mean that every node occurs, so no
  // separate search for missing ones is needed.
  if (part.order.size() != num_node) return false;
  std::vector<bool> seen(num_node, false);
  for (int32_t id : part.order) {
    if (id < 0 || static_cast<size_t>(id) >= num_node || seen[id]) return false;
    seen[id] = true;
  }
  // The same counting argument for the steps: as many as there are owned nodes, none twice and
  // each owned, so none is left out.
  if (part.steps.size() != part.variables.size() + part.factors.size()) return false;
  seen.assign(num_node, false);
  for (int32_t id : part.steps) {
    if (id < 0 || static_cast<size_t>(id) >= num_node || seen[id]) return false;
    seen[id] = true;
    const size_t local = static_cast<size_t>(id);
    if (!(local < num_var ? owned_var[local] : owned_factor[local - num_var])) return false;
  }
  const size_t levels = part.boundary_end.size();
  // The length test stands first because the other two index level_start[0] and
  // level_start[levels].
  if (part.level_start.size() != levels + 1 || part.level_start[0] != 0 ||
      part.level_start[levels] != part.steps.size()) {
    return false;
  }
  for (size_t l = 0; l < levels; ++l) {
    const uint32_t begin = part.level_start[l], end = part.level_start[l + 1];
    if (end < begin || part.boundary_end[l] < begin || part.boundary_end[l] > end) return false;
    for (uint32_t n = begin + 1; n < end; ++n) {
      if ((static_cast<size_t>(part.steps[n]) < num_var) != (static_cast<size_t>(part.steps[begin]) < num_var)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

// The order of these writes is the format. Take can check ids only after the arrays they refer to,
// so ids precede the topology, and the topology and levels precede the links.
void GraphPartCodec::Append(const Part& part, const std::vector<int32_t>& function_codes, std::vector<char>* out) {
  PutArray(part.variables, out);
  PutArray(part.ghost_variables, out);
  PutArray(part.factors, out);
  PutArray(part.ghost_factors, out);
  const GraphTopology& topology = part.topology;
  std::vector<int32_t> known(topology.variable_count());
  for (int v = 0; v < topology.variable_count(); ++v) known[v] = topology.KnownLabel(v);
  PutArray(known, out);
  std::vector<uint8_t> arity(topology.factor_count());
  std::vector<int32_t> variables;
  std::vector<int32_t> codes(topology.factor_count());
  for (int f = 0; f < topology.factor_count(); ++f) {
    arity[f] = static_cast<uint8_t>(topology.FactorArity(f));
    variables.insert(variables.end(), topology.FactorVariables(f), topology.FactorVariables(f) + arity[f]);
    // Replaces the function's index in this part's own topology, which means nothing elsewhere, by
    // the shared code; function_codes needs an entry for every such index.
    codes[f] = function_codes[topology.FactorFunctionIndex(f)];
  }
  PutArray(arity, out);
  PutArray(variables, out);
  PutArray(codes, out);
  PutArray(part.order, out);
  PutArray(part.steps, out);
  PutArray(part.level_start, out);
  PutArray(part.boundary_end, out);
  PutLinks(part.sends, out);
  PutLinks(part.receives, out);
}

bool GraphPartCodec::Take(const char* bytes, size_t length, size_t* offset, const Frame& frame, Part* part) {
  if (*offset > length) return false;
  Reader in(bytes, length, *offset);
  Part taken;
  std::vector<bool> owned_var, owned_factor;
  // The && chain fixes the order and stops at the first failure. LocalIds gives TakeTopology its
  // sizes and StepsFit its ownership flags, and boundary_end gives the number of levels for both
  // sets of links.
  const bool read = in.Array(&taken.variables) && in.Array(&taken.ghost_variables) && in.Array(&taken.factors) &&
                    in.Array(&taken.ghost_factors) &&
                    LocalIds(taken.variables, taken.ghost_variables, &taken.local_variable, &owned_var) &&
                    LocalIds(taken.factors, taken.ghost_factors, &taken.local_factor, &owned_factor) &&
                    TakeTopology(&in, frame, &taken) && in.Array(&taken.order) && in.Array(&taken.steps) &&
                    in.Array(&taken.level_start) && in.Array(&taken.boundary_end) &&
                    StepsFit(taken, owned_var, owned_factor) &&
                    TakeLinks(&in, taken.boundary_end.size(), frame, taken.topology, &taken.sends) &&
                    TakeLinks(&in, taken.boundary_end.size(), frame, taken.topology, &taken.receives);
  // Up to here only the temporary has changed, so a failure leaves both *offset and *part as the
  // caller had them.
  if (!read) return false;
  *offset = in.offset();
  *part = std::move(taken);
  return true;
}
