/*
 * Packs samples into a flat byte buffer and rebuilds them from it. WriteShare and ReadShare walk
 * the same fields in the same order, so a change to one side needs its match on the other, and in
 * the supplement also in GetSupplementSize. The writers check no bounds and rely on a buffer sized
 * beforehand, while reading goes through Reader, whose ok flag stops the loops and decides the
 * result at the end. The supplement is read in a second pass, over samples already rebuilt from
 * the record.
 */
#include "driver/ShareRecord.h"

#include <cstring>

#include "data/DataSet.h"
#include "data/GlobalDataSet.h"

static_assert(sizeof(int) == 4 && sizeof(double) == 8, "the job buffer packs 4-byte ints and 8-byte doubles");

void WriteInt(char* buffer, long long& offset, int value) {
  // Copied bytewise because offsets are not aligned: a double that follows an odd number of ints
  // starts at a multiple of 4 that is not one of 8.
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

namespace {

// The counts come from the sample's fields while the loops walk its vectors, so the two must agree
// or the reader loses its place; WriteShare calls RefreshCounts just before.
void WriteSample(char* buffer, long long& offset, const DataSample* sample) {
  WriteInt(buffer, offset, sample->num_node);
  WriteInt(buffer, offset, sample->num_edge);
  for (const DataNode* node : sample->nodes) {
    WriteInt(buffer, offset, node->label);
    WriteInt(buffer, offset, node->num_attrib);
    const DataSample::IdView ids = sample->Ids(*node);
    const DataSample::ValueView values = sample->Values(*node);
    for (int k = 0; k < node->num_attrib; ++k) {
      WriteInt(buffer, offset, ids[k]);
      WriteDouble(buffer, offset, values[k]);
    }
  }
  for (const DataEdge& edge : sample->edges) {
    WriteInt(buffer, offset, edge.from);
    WriteInt(buffer, offset, edge.to);
    WriteInt(buffer, offset, edge.type);
  }
}

void WriteSupplement(char* buffer, long long& offset, const DataSample* sample) {
  // No node count goes ahead of these: the reader takes one per node it has rebuilt from the
  // record.
  for (const DataNode* node : sample->nodes) WriteInt(buffer, offset, node->label_kind);
  WriteInt(buffer, offset, sample->num_triangle);
  for (const DataTriangle* t : sample->triangles) {
    WriteInt(buffer, offset, t->first);
    WriteInt(buffer, offset, t->second);
    WriteInt(buffer, offset, t->third);
    WriteInt(buffer, offset, t->type);
  }
}

// Reads from a buffer of known length; once a read would pass the end,
// every later read gives 0 and ok turns false.
class Reader {
 public:
  Reader(const char* buffer, long long length) : buffer_(buffer), length_(length) {}

  bool ok = true;

  int Int() { return Fits(4) ? ReadInt(buffer_, offset_) : 0; }
  double Double() { return Fits(8) ? ReadDouble(buffer_, offset_) : 0.0; }
  // A count of items of at least item_bytes each that the rest can hold.
  int Count(int item_bytes) {
    const int count = Int();
    // With 20 bytes left after the count and items of 8, at most 20 / 8 = 2 fit, so a count of 3
    // fails here, before anything is reserved or looped over for it.
    if (count < 0 || (item_bytes > 0 && count > (length_ - offset_) / item_bytes)) ok = false;
    return ok ? count : 0;
  }
  bool AtEnd() const { return offset_ == length_; }

 private:
  bool Fits(long long bytes) {
    // Nothing sets ok back to true, so after one failure even a read that would fit is refused.
    if (length_ - offset_ < bytes) ok = false;
    return ok;
  }

  const char* buffer_;
  long long length_;
  long long offset_ = 0;
};

// On a failed read the partly filled sample is still returned, so that ReadShare can add it to the
// set and delete it with the others.
DataSample* ReadSample(Reader& in) {
  DataSample* sample = new DataSample();
  // The smallest sizes an item can have: a node without attributes is its label and attribute
  // count, 8 bytes; an edge is three ints.
  const int num_node = in.Count(8);
  const int num_edge = in.Count(12);
  for (int k = 0; k < num_node && in.ok; ++k) {
    DataNode* node = sample->AddNode();
    node->label = in.Int();
    const int num_attrib = in.Count(12);
    for (int a = 0; a < num_attrib && in.ok; ++a) {
      // The id is read in its own statement because the order in which a call's arguments are
      // evaluated is unspecified, and the id comes first in the buffer.
      const int id = in.Int();
      sample->AddAttribute(id, in.Double());
    }
  }
  // Count has checked that the buffer holds this many edges.
  sample->edges.reserve(num_edge);
  for (int e = 0; e < num_edge && in.ok; ++e) {
    DataEdge edge;
    edge.from = in.Int();
    edge.to = in.Int();
    edge.type = in.Int();
    sample->AddEdge(edge);
  }
  return sample;
}

void ReadSupplement(Reader& in, DataSample* sample) {
  for (DataNode* node : sample->nodes) node->label_kind = in.Int();
  const int num_triangle = in.Count(16);
  for (int t = 0; t < num_triangle && in.ok; ++t) {
    DataTriangle* triangle = new DataTriangle();
    sample->triangles.push_back(triangle);
    triangle->first = in.Int();
    triangle->second = in.Int();
    triangle->third = in.Int();
    triangle->type = in.Int();
  }
  sample->RefreshCounts();
}

}  // namespace

long long GetSupplementSize(const GlobalDataSet* global_set, int begin, int end) {
  long long size = 0;
  for (int s = begin; s < end; ++s) {
    const DataSample* sample = global_set->samples[s];
    // For 3 nodes and 2 triangles: 4 for the triangle count, 4 * 3 and 16 * 2, so 48 bytes.
    size += 4 + 4 * static_cast<long long>(sample->nodes.size()) + 16 * static_cast<long long>(sample->triangles.size());
  }
  return size;
}

long long WriteShare(char* buffer, const GlobalDataSet* global_set, int begin, int end) {
  long long offset = 0;
  WriteInt(buffer, offset, end - begin);
  WriteInt(buffer, offset, global_set->num_label);
  WriteInt(buffer, offset, global_set->num_attrib_type);
  WriteInt(buffer, offset, global_set->num_edge_type);
  for (int s = begin; s < end; ++s) {
    global_set->samples[s]->RefreshCounts();
    WriteSample(buffer, offset, global_set->samples[s]);
  }
  for (int s = begin; s < end; ++s) WriteSupplement(buffer, offset, global_set->samples[s]);
  return offset;
}

DataSet* ReadShare(const char* buffer, long long length, GlobalDataSet* global_set) {
  Reader in(buffer, length);
  // Every sample takes at least its two counts and its triangle count.
  const int num_sample = in.Count(12);
  global_set->num_label = in.Int();
  global_set->num_attrib_type = in.Int();
  global_set->num_edge_type = in.Int();
  for (int s = 0; s < num_sample && in.ok; ++s) global_set->samples.push_back(ReadSample(in));
  // This pass goes over all of global_set's samples, so the set must come in empty: a sample
  // already there would take bytes meant for another.
  for (DataSample* sample : global_set->samples) {
    if (in.ok) ReadSupplement(in, sample);
  }
  // Bytes left over count as damage too, since they mean that the length and the content disagree.
  if (!in.ok || !in.AtEnd()) {
    for (DataSample* sample : global_set->samples) delete sample;
    global_set->samples.clear();
    return nullptr;
  }
  DataSet* data_set = new DataSet();
  data_set->num_sample = num_sample;
  data_set->num_label = global_set->num_label;
  data_set->num_attrib_type = global_set->num_attrib_type;
  data_set->num_edge_type = global_set->num_edge_type;
  data_set->samples = global_set->samples;
  return data_set;
}
