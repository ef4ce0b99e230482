#include "data/RangeReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "data/TaskSpread.h"

namespace {

// The ids of the whole reading of local's keys [from, to), appended to map;
// keys new to whole are added in their order of first sight in the range.
void Adopt(const MappingDict& local, int from, int to, MappingDict* whole, std::vector<int>* map) {
  for (int k = from; k < to; ++k) map->push_back(whole->GetId(local.keys[static_cast<size_t>(k)]));
}

using IdMaps = RangeReader::IdMaps;
using Origin = RangeReader::Origin;

bool IsEmpty(const DataSample& piece) {
  return piece.nodes.empty() && piece.edges.empty() && piece.triangles.empty();
}

// A sample joined from pieces was checked by no builder as a whole: its
// positions are checked here.
bool PositionsInside(const DataSample& sample) {
  const int n = static_cast<int>(sample.nodes.size());
  auto inside = [n](int position) { return position >= 0 && position < n; };
  for (const DataEdge& edge : sample.edges) {
    if (!inside(edge.from) || !inside(edge.to)) return false;
  }
  for (const DataTriangle* t : sample.triangles) {
    if (!inside(t->first) || !inside(t->second) || !inside(t->third)) return false;
  }
  return true;
}

// The pieces of one sample of the file, in order, as it is being joined.
class OpenSample {
 public:
  ~OpenSample() {
    for (DataSample* piece : pieces_) delete piece;
  }
  // False for a piece left out (null), which no sample can be joined from.
  bool Add(DataSample* piece, Origin origin) {
    if (piece == nullptr) return false;
    if (IsEmpty(piece[0])) {
      delete piece;
      return true;
    }
    nodes_ += piece->nodes.size();
    if (pieces_.empty()) origin_ = origin;
    pieces_.push_back(piece);
    return true;
  }
  bool has_nodes() const { return nodes_ > 0; }
  bool empty() const { return pieces_.empty(); }
  // The pieces joined into one sample, appended to samples; false when it
  // is one the one-pass reader refuses.
  bool Close(const ReadLimits& limits, std::vector<DataSample*>* samples, std::vector<Origin>* origins) {
    if (nodes_ > static_cast<size_t>(std::max(limits.max_nodes, 0))) return false;
    origins->push_back(pieces_.size() == 1 ? origin_ : Origin());
    DataSample* whole = pieces_[0];
    const std::vector<DataSample*> rest(pieces_.begin() + 1, pieces_.end());
    whole->Absorb(rest);
    for (DataSample* piece : rest) delete piece;
    pieces_.clear();
    nodes_ = 0;
    samples->push_back(whole);
    return PositionsInside(*whole);
  }

 private:
  std::vector<DataSample*> pieces_;
  size_t nodes_ = 0;
  Origin origin_;  // of the first piece
};

// Joins the renumbered pieces of the parts into samples, as the one-pass
// reader ends its samples: at a line without tokens, when the sample has
// nodes; else its factor lines join the next sample. A piece left out
// (null) may only be a whole sample, whose slot stays null.
bool JoinPieces(std::vector<RangeReader::Part>* parts, const ReadLimits& limits,
                std::vector<DataSample*>* samples, std::vector<Origin>* origins) {
  OpenSample open;
  for (size_t k = 0; k < parts->size(); ++k) {
    RangeReader::Part& part = (*parts)[k];
    std::vector<DataSample*> pieces;
    pieces.swap(part.pieces);
    auto at = [k](size_t piece) { return Origin{static_cast<int>(k), static_cast<int>(piece)}; };
    // Each piece handed on leaves its slot, so that a failure frees the rest.
    auto take = [&pieces](size_t piece) {
      DataSample* taken = pieces[piece];
      pieces[piece] = nullptr;
      return taken;
    };
    size_t next = 0;
    bool ok = open.Add(take(next), at(next));
    ++next;
    if (ok && part.cut) {
      if (open.has_nodes()) ok = open.Close(limits, samples, origins);
      for (; ok && next + 1 < pieces.size(); ++next) {
        if (open.empty()) {
          samples->push_back(take(next));  // whole and checked
          origins->push_back(at(next));
        } else {
          ok = open.Add(take(next), at(next)) && open.Close(limits, samples, origins);
        }
      }
      if (ok) ok = open.Add(take(next), at(next));
    }
    if (!ok) {
      for (DataSample* piece : pieces) delete piece;
      return false;
    }
  }
  if (open.has_nodes()) return open.Close(limits, samples, origins);
  // Factor lines without a node line after them, at the end of the file.
  return open.empty();
}

}  // namespace

RangeReader::Part::~Part() {
  for (DataSample* piece : pieces) delete piece;
}

std::vector<long long> RangeReader::Cuts(long long size, int count) {
  std::vector<long long> cuts;
  const long long n = std::max(count, 1);
  for (long long k = 0; k <= n; ++k) cuts.push_back(size / n * k + size % n * k / n);
  return cuts;
}

bool RangeReader::ReadPart(const std::string& path, bool hasvalue, const ReadLimits& limits, long long begin,
                           long long end, Part* part) {
  SampleReader::Dicts dicts;
  dicts.label = &part->labels;
  dicts.attrib = &part->attribs;
  dicts.edge_type = &part->edge_types;
  SampleReader reader(path, hasvalue, dicts, limits);
  reader.set_range(begin, end);
  const bool read = reader.Read(&part->pieces);
  part->cut = reader.cut();
  part->head_labels = reader.head_labels();
  return read;
}

void RangeReader::Renumber(const IdMaps& maps, DataSample* piece) {
  for (DataNode* node : piece->nodes) node->label = maps.labels[static_cast<size_t>(node->label)];
  for (int& id : piece->attrib_ids) id = maps.attribs[static_cast<size_t>(id)];
  for (DataEdge& edge : piece->edges) {
    edge.type = edge.type == SampleReader::kUntypedEdge ? 0 : maps.edge_types[static_cast<size_t>(edge.type)];
  }
}

bool RangeReader::Join(std::vector<Part>* parts, const ReadLimits& limits, int threads, const Dicts& dicts,
                       std::vector<DataSample*>* samples, Record* record) {
  // The one-pass reader sorts the labels it has seen at its first line
  // without tokens (or at the end of the file when there is none).
  const int count = static_cast<int>(parts->size());
  std::vector<IdMaps> maps(static_cast<size_t>(count));
  bool sorted = false;
  auto sort = [&](int upto) {
    const std::vector<int> new_id = dicts.labels->RenumberSorted();
    for (int k = 0; k <= upto; ++k) {
      for (int& id : maps[static_cast<size_t>(k)].labels) id = new_id[static_cast<size_t>(id)];
    }
    sorted = true;
  };
  for (int k = 0; k < count; ++k) {
    const Part& part = (*parts)[static_cast<size_t>(k)];
    IdMaps& map = maps[static_cast<size_t>(k)];
    const int labels = part.labels.GetSize();
    const int head = !sorted && part.cut ? part.head_labels : labels;
    Adopt(part.labels, 0, head, dicts.labels, &map.labels);
    if (!sorted && part.cut) sort(k);
    Adopt(part.labels, head, labels, dicts.labels, &map.labels);
    Adopt(part.attribs, 0, part.attribs.GetSize(), dicts.attribs, &map.attribs);
    Adopt(part.edge_types, 0, part.edge_types.GetSize(), dicts.edge_types, &map.edge_types);
  }
  if (!sorted) sort(count - 1);
  SpreadTasks(static_cast<size_t>(std::max(count, 0)), threads, [&](size_t k) {
    Part& part = (*parts)[k];
    for (DataSample* piece : part.pieces) {
      if (piece != nullptr) Renumber(maps[k], piece);
    }
    part.labels = MappingDict();
    part.attribs = MappingDict();
    part.edge_types = MappingDict();
  });
  std::vector<Origin> origins;
  if (!JoinPieces(parts, limits, samples, &origins)) return false;
  if (record != nullptr) {
    record->maps = std::move(maps);
    record->origins = std::move(origins);
  }
  return true;
}

bool RangeReader::ReadParts(const std::string& path, bool hasvalue, const ReadLimits& limits,
                            const std::vector<long long>& cuts, int first, int count, Part* parts) {
  std::vector<char> read(static_cast<size_t>(std::max(count, 0)), 0);
  SpreadTasks(read.size(), count, [&](size_t k) {
    const size_t range = static_cast<size_t>(first) + k;
    read[k] = ReadPart(path, hasvalue, limits, cuts[range], cuts[range + 1], parts + k);
  });
  return std::all_of(read.begin(), read.end(), [](char ok) { return ok != 0; });
}

bool RangeReader::Read(const std::string& path, bool hasvalue, const ReadLimits& limits, int count,
                       const Dicts& dicts, std::vector<DataSample*>* samples) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::vector<long long> cuts = Cuts(static_cast<long long>(st.st_size), count);
  std::vector<Part> parts(cuts.size() - 1);
  const size_t before = samples->size();
  bool joined = ReadParts(path, hasvalue, limits, cuts, 0, static_cast<int>(parts.size()), parts.data()) &&
                Join(&parts, limits, count, dicts, samples);
  if (joined) return true;
  for (size_t s = before; s < samples->size(); ++s) delete (*samples)[s];
  samples->resize(before);
  return false;
}
