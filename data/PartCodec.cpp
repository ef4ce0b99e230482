/*
 * Packs the parts read from file ranges into bytes and rebuilds them with their ids checked. A
 * full part carries its dictionaries and every piece; a thin one replaces the pieces that need no
 * stitching by their cost and adds a summary of the labels. Writing sizes the buffer first and
 * then fills it, so DictBytes and PieceBytes must agree byte for byte with PutDict and PutPiece.
 * Reading follows the same field order and moves the caller's offset only on success. Numbers are
 * copied as they lie in memory, so both sides need the same byte order.
 */
#include "data/PartCodec.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "data/SetSummary.h"

namespace {

static_assert(sizeof(int) == 4 && sizeof(double) == 8, "parts pack 4-byte ints and 8-byte doubles");
// Whole edge arrays are copied in one block, which needs a struct without padding.
static_assert(sizeof(DataEdge) == 12 && std::is_trivially_copyable<DataEdge>::value,
              "edges travel as their three ints");

// Bytes at a running offset of a buffer sized beforehand.
class Writer {
 public:
  // Knows no end: the buffer must already have room for everything that will be put.
  explicit Writer(char* at) : at_(at) {}
  void Put(const void* from, size_t bytes) {
    // The data() of an empty vector may be null, which memcpy must not be given even for zero
    // bytes.
    if (bytes == 0) return;
    std::memcpy(at_, from, bytes);
    at_ += bytes;
  }
  void Int(int value) { Put(&value, 4); }
  void Size(size_t value) {
    // Sizes travel as 8 bytes whatever the width of size_t.
    const uint64_t wide = value;
    Put(&wide, 8);
  }

 private:
  char* at_;
};

// Reads from bytes of known length; a read that would pass the end fails,
// and every later one too.
class Reader {
 public:
  Reader(const char* bytes, size_t length, size_t offset) : bytes_(bytes), length_(length), offset_(offset) {}

  bool ok = true;

  const char* Take(size_t bytes) {
    // Compares with what is left instead of adding to the offset, as a sum with a huge count could
    // wrap round. This relies on the offset starting within the length.
    if (!ok || length_ - offset_ < bytes) {
      ok = false;
      return nullptr;
    }
    const char* at = bytes_ + offset_;
    offset_ += bytes;
    return at;
  }
  int Int() {
    // Stays 0 after a failed read, so callers can read several fields and test ok once.
    int value = 0;
    if (const char* at = Take(4)) std::memcpy(&value, at, 4);
    return value;
  }
  // A count of items of item_bytes each that the rest of the bytes hold.
  size_t Count(size_t item_bytes) {
    uint64_t count = 0;
    if (const char* at = Take(8)) std::memcpy(&count, at, 8);
    // Stops an impossible count before memory is reserved for it: with 20 bytes left and items of
    // 9, at most 2 pass. An item size of 0 turns the test off, for a number that counts no
    // following items.
    if (ok && item_bytes > 0 && count > (length_ - offset_) / item_bytes) ok = false;
    return ok ? static_cast<size_t>(count) : 0;
  }
  size_t offset() const { return offset_; }

 private:
  const char* bytes_;
  size_t length_;
  size_t offset_;
};

size_t DictBytes(const MappingDict& dict) {
  // 8 bytes for the count, then 8 and the text for each key: "a" and "bc" take 8 + 9 + 10 = 27.
  size_t bytes = 8;
  for (const std::string& key : dict.keys) bytes += 8 + key.size();
  return bytes;
}

size_t PieceBytes(const DataSample& piece) {
  size_t attribs = 0;
  for (const DataNode* node : piece.nodes) attribs += static_cast<size_t>(node->num_attrib);
  // Three ints and four sizes, then 9 bytes a node (label, attribute count, kind), 12 an attribute
  // (id, value), 12 an edge and 16 a triangle. Two nodes with three attributes in all and one edge
  // take 12 + 32 + 18 + 36 + 12 = 110.
  return 12 + 4 * 8 + 9 * piece.nodes.size() + 12 * attribs + 12 * piece.edges.size() + 16 * piece.triangles.size();
}

void PutDict(const MappingDict& dict, Writer* out) {
  out->Size(dict.keys.size());
  for (const std::string& key : dict.keys) {
    out->Size(key.size());
    out->Put(key.data(), key.size());
  }
}

// Counts, then per node its label, attribute count and kind, then every
// attribute id, every value, the edges and the triangles.
void PutPiece(const DataSample& piece, Writer* out) {
  size_t attribs = 0;
  for (const DataNode* node : piece.nodes) attribs += static_cast<size_t>(node->num_attrib);
  // These counts are sent apart from the vector lengths below, since the two have to agree only in
  // a piece that Whole accepts.
  out->Int(piece.num_node);
  out->Int(piece.num_edge);
  out->Int(piece.num_triangle);
  out->Size(piece.nodes.size());
  out->Size(attribs);
  out->Size(piece.edges.size());
  out->Size(piece.triangles.size());
  for (const DataNode* node : piece.nodes) out->Int(node->label);
  for (const DataNode* node : piece.nodes) out->Int(node->num_attrib);
  for (const DataNode* node : piece.nodes) out->Put(&node->label_kind, 1);
  for (const DataNode* node : piece.nodes) {
    const DataSample::IdView ids = piece.Ids(*node);
    // Ids that lie as a plain int array go in one copy, others one by one; the bytes written are
    // the same. The values below are handled alike.
    if (ids.plain != nullptr) {
      out->Put(ids.plain, 4 * static_cast<size_t>(node->num_attrib));
    } else {
      for (int k = 0; k < node->num_attrib; ++k) out->Int(ids[k]);
    }
  }
  for (const DataNode* node : piece.nodes) {
    const DataSample::ValueView values = piece.Values(*node);
    if (values.plain != nullptr) {
      out->Put(values.plain, 8 * static_cast<size_t>(node->num_attrib));
    } else {
      for (int k = 0; k < node->num_attrib; ++k) {
        const double value = values[k];
        out->Put(&value, 8);
      }
    }
  }
  out->Put(piece.edges.data(), 12 * piece.edges.size());
  for (const DataTriangle* t : piece.triangles) {
    const int corners[4] = {t->first, t->second, t->third, t->type};
    out->Put(corners, 16);
  }
}

bool TakeDict(Reader* in, MappingDict* dict) {
  // Each key takes at least the 8 bytes of its length, which bounds the count.
  const size_t count = in->Count(8);
  for (size_t k = 0; k < count && in->ok; ++k) {
    const size_t length = in->Count(1);
    const char* key = in->Take(length);
    if (!in->ok) return false;
    // A key twice would leave the ids of the part unnumbered.
    if (dict->GetId(std::string(key, length)) != static_cast<int>(k)) return false;
  }
  return in->ok;
}

bool Inside(int id, int size) { return id >= 0 && id < size; }

// One piece, its ids checked against the sizes of its dictionaries.
DataSample* TakePiece(Reader* in, const PartCodec::Sizes& part) {
  // The three reads are separate initializers, so they run in the order written.
  const int num_node = in->Int(), num_edge = in->Int(), num_triangle = in->Int();
  const size_t nodes = in->Count(9);
  const size_t attribs = in->Count(12);
  const size_t edges = in->Count(12);
  const size_t triangles = in->Count(16);
  // Each count was checked alone against the bytes left; taking all the columns here checks that
  // they fit together, before the piece is allocated.
  const char* labels = in->Take(4 * nodes);
  const char* counts = in->Take(4 * nodes);
  const char* kinds = in->Take(nodes);
  const char* ids = in->Take(4 * attribs);
  const char* values = in->Take(8 * attribs);
  const char* edge_bytes = in->Take(12 * edges);
  const char* triangle_bytes = in->Take(16 * triangles);
  if (!in->ok) return nullptr;
  DataSample* piece = new DataSample();
  piece->attrib_ids.resize(attribs);
  piece->attrib_values.resize(attribs);
  if (attribs > 0) {
    std::memcpy(piece->attrib_ids.data(), ids, 4 * attribs);
    std::memcpy(piece->attrib_values.data(), values, 8 * attribs);
  }
  bool ok = true;
  for (const int id : piece->attrib_ids) ok = ok && Inside(id, part.attribs);
  // The reader takes finite values only.
  for (const double value : piece->attrib_values) ok = ok && std::isfinite(value);
  // Where the next node's attributes begin. Counts of 2, 0 and 3 give the starts 0, 2 and 2 and
  // leave 5, which must equal attribs.
  size_t start = 0;
  piece->nodes.reserve(nodes);
  for (size_t k = 0; k < nodes && ok; ++k) {
    DataNode* node = piece->AddNode();
    std::memcpy(&node->label, labels + 4 * k, 4);
    std::memcpy(&node->num_attrib, counts + 4 * k, 4);
    std::memcpy(&node->label_kind, kinds + k, 1);
    // The sign is tested before the cast, which would turn a negative count into a huge one; start
    // never passes attribs, so the subtraction cannot wrap.
    ok = Inside(node->label, part.labels) && (node->label_kind == 0 || node->label_kind == 1) &&
         node->num_attrib >= 0 && static_cast<size_t>(node->num_attrib) <= attribs - start;
    if (ok) node->set_attrib_start(static_cast<long long>(start));
    start += ok ? static_cast<size_t>(node->num_attrib) : 0;
  }
  // Attributes left over that belong to no node make the piece invalid too.
  ok = ok && start == attribs;
  piece->edges.resize(ok ? edges : 0);
  if (ok && edges > 0) std::memcpy(piece->edges.data(), edge_bytes, 12 * edges);
  // Only the types are checked here. The end positions, like the triangles' corners, are left to
  // Whole, which is not asked about the outer pieces of a part.
  for (const DataEdge& edge : piece->edges) {
    ok = ok && (edge.type == SampleReader::kUntypedEdge || Inside(edge.type, part.edge_types));
  }
  for (size_t k = 0; k < triangles && ok; ++k) {
    DataTriangle* t = new DataTriangle();
    // Handed to the piece before its type is checked, so that a failure has just the piece to
    // delete.
    piece->triangles.push_back(t);
    int corners[4];
    std::memcpy(corners, triangle_bytes + 16 * k, 16);
    t->first = corners[0];
    t->second = corners[1];
    t->third = corners[2];
    t->type = corners[3];
    ok = Inside(t->type, 3);
  }
  if (!ok) {
    delete piece;
    return nullptr;
  }
  piece->num_node = num_node;
  piece->num_edge = num_edge;
  piece->num_triangle = num_triangle;
  return piece;
}

// The samples between a cut part's first and last piece are taken whole by
// the join, unchecked: as the reader ends a sample only once it has nodes,
// they must have some, their counts must be their lengths and their
// positions must lie inside them.
bool Whole(const DataSample& sample) {
  const int n = static_cast<int>(sample.nodes.size());
  if (n == 0 || sample.num_node != n || sample.num_edge != static_cast<int>(sample.edges.size()) ||
      sample.num_triangle != static_cast<int>(sample.triangles.size())) {
    return false;
  }
  for (const DataEdge& edge : sample.edges) {
    if (!Inside(edge.from, n) || !Inside(edge.to, n)) return false;
  }
  for (const DataTriangle* t : sample.triangles) {
    if (!Inside(t->first, n) || !Inside(t->second, n) || !Inside(t->third, n)) return false;
  }
  return true;
}

PartCodec::Sizes SizesOf(const RangeReader::Part& part) {
  return {part.labels.GetSize(), part.attribs.GetSize(), part.edge_types.GetSize()};
}

// A piece that a joined sample may take a neighbour's into: the first and
// the last of a part, and the second when the first has no node (the join
// then adds the first to the sample that the second holds the nodes of).
bool MayStitch(const RangeReader::Part& part, size_t k) {
  // Of four pieces, 0 and 3 qualify, and 1 as well when piece 0 has no node.
  return k == 0 || k + 1 == part.pieces.size() || (k == 1 && part.pieces[0]->nodes.empty());
}

// The size of a piece in items, not bytes; attributes do not count. 10 nodes, 9 edges and 2
// triangles cost 21.
long long CostOf(const DataSample& piece) {
  return static_cast<long long>(piece.nodes.size() + piece.edges.size() + piece.triangles.size());
}

void PutHead(const RangeReader::Part& part, Writer* out) {
  out->Int(part.cut ? 1 : 0);
  out->Int(part.head_labels);
  PutDict(part.labels, out);
  PutDict(part.attribs, out);
  PutDict(part.edge_types, out);
}

bool TakeHead(Reader* in, RangeReader::Part* part) {
  const int cut = in->Int();
  part->head_labels = in->Int();
  part->cut = cut == 1;
  // The dictionaries must be taken before head_labels can be checked. It may equal the number of
  // labels, hence the + 1.
  return (cut == 0 || cut == 1) && TakeDict(in, &part->labels) && TakeDict(in, &part->attribs) &&
         TakeDict(in, &part->edge_types) && Inside(part->head_labels, part->labels.GetSize() + 1);
}

}  // namespace

void PartCodec::Append(const RangeReader::Part& part, std::vector<char>* out) {
  // The first 8 bytes are the two ints of the head, the last 8 the number of pieces.
  size_t bytes = 8 + DictBytes(part.labels) + DictBytes(part.attribs) + DictBytes(part.edge_types) + 8;
  for (const DataSample* piece : part.pieces) bytes += PieceBytes(*piece);
  // Bytes already in out stay in front, so several parts can follow one another in one buffer.
  const size_t start = out->size();
  out->resize(start + bytes);
  Writer writer(out->data() + start);
  PutHead(part, &writer);
  writer.Size(part.pieces.size());
  for (const DataSample* piece : part.pieces) PutPiece(*piece, &writer);
}

// Expects an empty part: TakeDict wants key k to get id k, which fails if the dictionary already
// holds other keys.
bool PartCodec::Take(const char* bytes, size_t length, size_t* offset, RangeReader::Part* part) {
  Reader in(bytes, length, *offset);
  bool ok = TakeHead(&in, part);
  // The join takes one piece of a part without a cut, and a first and a
  // last one of a part with one.
  const size_t pieces = ok ? in.Count(12 + 4 * 8) : 0;
  ok = ok && in.ok && (part->cut ? pieces >= 2 : pieces == 1);
  for (size_t k = 0; k < pieces && ok; ++k) {
    DataSample* piece = TakePiece(&in, SizesOf(*part));
    if (piece != nullptr) part->pieces.push_back(piece);
    // The outer pieces may be fragments of samples, so only those between them must be whole.
    ok = piece != nullptr && (k == 0 || k + 1 == pieces || Whole(*piece));
  }
  if (!ok) return false;
  *offset = in.offset();
  return true;
}

void PartCodec::AppendThin(const RangeReader::Part& part, std::vector<char>* out) {
  // Made from all the pieces, so that it also covers those left out below.
  const SetSummary summary = SetSummary::Of(part.pieces, part.labels.GetSize());
  size_t bytes = 8 + DictBytes(part.labels) + DictBytes(part.attribs) + DictBytes(part.edge_types) + 8;
  // A 4-byte flag precedes each entry, which is either the packed piece or its cost in 8 bytes.
  for (size_t k = 0; k < part.pieces.size(); ++k) bytes += 4 + (MayStitch(part, k) ? PieceBytes(*part.pieces[k]) : 8);
  // Two ints, then the known and hidden bytes, whose lengths are not sent: TakeThin expects one
  // byte of each per label of the part.
  bytes += 8 + summary.known.size() + summary.hidden.size();
  const size_t start = out->size();
  out->resize(start + bytes);
  Writer writer(out->data() + start);
  PutHead(part, &writer);
  writer.Size(part.pieces.size());
  for (size_t k = 0; k < part.pieces.size(); ++k) {
    const bool whole = MayStitch(part, k);
    writer.Int(whole ? 1 : 0);
    if (whole) {
      PutPiece(*part.pieces[k], &writer);
    } else {
      writer.Size(static_cast<size_t>(CostOf(*part.pieces[k])));
    }
  }
  writer.Int(summary.any_known ? 1 : 0);
  writer.Int(static_cast<int>(summary.triangle_kinds));
  writer.Put(summary.known.data(), summary.known.size());
  writer.Put(summary.hidden.data(), summary.hidden.size());
}

// Gives the summary and costs of a part held in memory, without packing it. Here every piece has
// its cost, while TakeThin leaves -1 for those that came in full.
PartCodec::Thin PartCodec::ThinOf(const RangeReader::Part& part) {
  Thin thin;
  thin.summary = SetSummary::Of(part.pieces, part.labels.GetSize());
  thin.costs.reserve(part.pieces.size());
  for (const DataSample* piece : part.pieces) thin.costs.push_back(CostOf(*piece));
  return thin;
}

bool PartCodec::TakeThin(const char* bytes, size_t length, size_t* offset, RangeReader::Part* part, Thin* thin) {
  Reader in(bytes, length, *offset);
  bool ok = TakeHead(&in, part);
  // The smallest entry is a flag and a cost, 12 bytes.
  const size_t pieces = ok ? in.Count(4 + 8) : 0;
  ok = ok && in.ok && (part->cut ? pieces >= 2 : pieces == 1);
  thin->costs.assign(ok ? pieces : 0, -1);
  for (size_t k = 0; k < pieces && ok; ++k) {
    const int whole = in.Int();
    if (whole == 1) {
      DataSample* piece = TakePiece(&in, SizesOf(*part));
      part->pieces.push_back(piece);
      ok = piece != nullptr && (k == 0 || k + 1 == pieces || Whole(*piece));
    } else {
      // Left out: the join takes it for a whole sample, which the worker holds.
      part->pieces.push_back(nullptr);
      const size_t cost = in.Count(0);
      thin->costs[k] = static_cast<long long>(cost);
      // The first and last piece must come in full, as the join may stitch them. The bound keeps
      // the cost positive as a long long, so that it cannot be mistaken for -1.
      ok = whole == 0 && in.ok && k > 0 && k + 1 < pieces && cost < (1ULL << 62);
    }
  }
  const size_t labels = static_cast<size_t>(part->labels.GetSize());
  const int any_known = ok ? in.Int() : 0;
  const int kinds = ok ? in.Int() : 0;
  const char* known = ok ? in.Take(labels) : nullptr;
  const char* hidden = ok ? in.Take(labels) : nullptr;
  // Kinds must fit in three bits, as many as there are triangle types.
  ok = ok && in.ok && (any_known == 0 || any_known == 1) && kinds >= 0 && kinds < 8;
  if (!ok) return false;
  thin->summary = SetSummary();
  thin->summary.any_known = any_known == 1;
  thin->summary.triangle_kinds = static_cast<unsigned>(kinds);
  thin->summary.known.assign(known, known + labels);
  thin->summary.hidden.assign(hidden, hidden + labels);
  *offset = in.offset();
  return true;
}

// No dictionary goes along, so the reading side must pass the matching sizes to TakeWholePiece for
// its id checks.
void PartCodec::AppendPiece(const DataSample& piece, std::vector<char>* out) {
  const size_t start = out->size();
  out->resize(start + PieceBytes(piece));
  Writer writer(out->data() + start);
  PutPiece(piece, &writer);
}

// The caller owns the piece returned. Null means that the bytes were invalid or the sample not
// whole, and the offset then stays where it was.
DataSample* PartCodec::TakeWholePiece(const char* bytes, size_t length, size_t* offset, const Sizes& sizes) {
  Reader in(bytes, length, *offset);
  DataSample* piece = TakePiece(&in, sizes);
  if (piece != nullptr && !Whole(*piece)) {
    delete piece;
    piece = nullptr;
  }
  if (piece != nullptr) *offset = in.offset();
  return piece;
}
