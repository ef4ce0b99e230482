/*
 * Stores a trained model as a text file and reads it back: a version line, the sizes, optional
 * training lines, three name lists, then one weight per line. The reader takes the lines strictly
 * in the order Save writes them, so a change to one side needs the same change to the other. Parse
 * checks the sizes against WeightLayout before it reads a name or weight, and the helpers report
 * each problem through the one ArchiveParser it passes around. Everything read goes into a
 * separate archive that replaces the object only at the end, so a failed load leaves the object as
 * it was.
 */
#include "model/ModelArchive.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "data/AtomicFile.h"
#include "data/NameCodec.h"
#include "data/TextFile.h"
#include "model/LineParser.h"
#include "model/WeightLayout.h"

namespace {

const char kMagic[] = "lanthix-model";

// The id written is the position in dict.keys. ReadDict demands ids counting up from 0, so the
// order of the keys is what ties a name to its id.
void WriteDict(FILE* out, const char* kind, const MappingDict& dict) {
  for (int i = 0; i < dict.GetSize(); ++i) {
    std::fprintf(out, "%s %d %s\n", kind, i, NameCodec::Encode(dict.keys[i]).c_str());
  }
}

}  // namespace

void ModelArchive::WriteTraining(FILE* f) const {
  std::fprintf(f, "score %s\npreset %s\n", score == ScoreBy::kMarginal ? "marginal" : "maxproduct", preset.c_str());
  if (!has_setting) {
    std::fprintf(f, "setting none\n");
    return;
  }
  // An infinite l2edge is stored as the word "off", because ReadReal refuses numbers that are not
  // finite; ReadTraining turns the word back into HUGE_VAL.
  char edge[32] = "off";
  if (!std::isinf(setting_l2edge)) std::snprintf(edge, sizeof edge, "%.17g", setting_l2edge);
  // Seventeen significant digits are enough for a double to come back with exactly the same value.
  // ReadTraining expects these nine tokens with single spaces between them.
  std::fprintf(f, "setting l2node %.17g l2edge %s edgeprior %.17g niter %d\n", setting_l2node, edge,
               setting_homophily, setting_niter);
}

bool ModelArchive::Save(const std::string& path) const {
  AtomicFile out(path);
  if (!out.Open()) return false;
  FILE* f = out.file();
  // A model whose training facts are all the plain ones is written as version 1, without training
  // lines. Parse then leaves those fields as a fresh ModelArchive has them, so the values tested
  // here must stay equal to that class's defaults.
  const bool told = score != ScoreBy::kMaxProduct || preset != "default" || has_setting;
  std::fprintf(f, "%s %d\n", kMagic, told ? kVersion : 1);
  std::fprintf(f, "labels %d\nattributes %d\nedge_types %d\nedge_type_names %d\n", num_label,
               num_attrib_type, num_edge_type, edge_type_dict.GetSize());
  std::fprintf(f, "triangle_kinds %d\nweights %zu\nhasvalue %d\nnbpiter %d\n", WeightLayout::kTriangleKinds,
               weights.size(), hasvalue ? 1 : 0, nbpiter);
  if (told) WriteTraining(f);
  WriteDict(f, "label", label_dict);
  WriteDict(f, "attribute", attrib_dict);
  WriteDict(f, "edge_type", edge_type_dict);
  for (const double w : weights) std::fprintf(f, "%.17g\n", w);
  return out.Commit();
}

namespace {

// The model file's lines; one \r before a line feed is dropped.
class ArchiveParser : public LineParser {
 public:
  ArchiveParser(const std::string& path, const std::string& text) : LineParser(path, text, true) {}

  // "KEY N" with N a decimal integer in [low, high].
  bool Field(const char* key, long long low, long long high, long long* value) {
    std::string_view line;
    if (!Next(key, &line)) return false;
    const std::string_view head(key);
    // The length test comes before the index, which keeps line[head.size()] in range, and it also
    // demands a character after the space. For "labels", six characters long, "labels 3" has
    // length 8 and passes, while "labels " has length 7 and fails.
    if (line.substr(0, head.size()) != head || line.size() <= head.size() + 1 || line[head.size()] != ' ') {
      return Fail(std::string("expected '") + key + " N'");
    }
    if (!Integer(line.substr(head.size() + 1), low, high, value)) {
      return Fail(std::string("the value of '") + key + "' must be an integer from " + std::to_string(low) +
                  " to " + std::to_string(high));
    }
    return true;
  }
};

// count lines "KIND ID NAME", ids 0, 1, ... in order, names unique.
bool ReadDict(ArchiveParser* parser, const char* kind, long long count, MappingDict* dict) {
  const std::string head = std::string(kind) + " ";
  for (long long i = 0; i < count; ++i) {
    std::string_view line;
    if (!parser->Next((std::string("entry ") + std::to_string(i) + " of the " + kind + " names").c_str(), &line)) {
      return false;
    }
    const std::string id = std::to_string(i);
    // The id is compared as text, not parsed, so for entry 1 of the labels only "label 1 "
    // matches; "label 01 " is turned down.
    const std::string expected = head + id + " ";
    if (line.substr(0, expected.size()) != expected) {
      return parser->Fail("expected '" + expected + "\"NAME\"'");
    }
    std::string name, error;
    if (!NameCodec::Decode(line.substr(expected.size()), &name, &error)) return parser->Fail(error);
    // Checked before the name is added: a repeated name cannot have two ids, and the later lines
    // would no longer match their positions.
    if (dict->GetIdConst(name) >= 0) {
      return parser->Fail(std::string("the ") + kind + " name " + NameCodec::Encode(name) + " occurs twice");
    }
    dict->GetId(name);
  }
  return true;
}

bool ReadWeights(ArchiveParser* parser, long long count, std::vector<double>* weights) {
  for (long long i = 0; i < count; ++i) {
    std::string_view line;
    if (!parser->Next((std::string("weight ") + std::to_string(i + 1) + " of " + std::to_string(count)).c_str(),
                      &line)) {
      return false;
    }
    // strtod needs a terminated string, which a string_view into the file's text does not give,
    // hence the copy.
    const std::string text(line);
    char* end = nullptr;
    const double w = text.empty() ? 0.0 : std::strtod(text.c_str(), &end);
    // strtod skips leading white space and stops quietly at the first character it cannot use.
    // Both are refused here: " 1.5" by its first character, "1.5x" because end stops short of the
    // text's end.
    if (text.empty() || end != text.c_str() + text.size() || std::isspace(static_cast<unsigned char>(text[0]))) {
      return parser->Fail("weight '" + text + "' is not a number");
    }
    // strtod also accepts "inf" and "nan", and turns an overflowing "1e999" into infinity, so a
    // well-formed token can still be unusable.
    if (!std::isfinite(w)) return parser->Fail("weight '" + text + "' is not finite");
    weights->push_back(w);
  }
  if (!parser->AtEnd()) {
    parser->CountLine();
    return parser->Fail("the file goes on after its " + std::to_string(count) + " weights");
  }
  return true;
}

// A whole token that is a finite number, at least low.
bool ReadReal(const std::string& token, double low, double* value) {
  // Follows the same strict reading as ReadWeights, but leaves the message to the caller. *value
  // is written only on success.
  char* end = nullptr;
  const double x = token.empty() ? 0.0 : std::strtod(token.c_str(), &end);
  if (token.empty() || end != token.c_str() + token.size() || std::isspace(static_cast<unsigned char>(token[0])) ||
      !std::isfinite(x) || x < low) {
    return false;
  }
  *value = x;
  return true;
}

// Splits at every single space and keeps empty tokens: "a  b" gives "a", "" and "b". A doubled or
// trailing space therefore changes the token count, and ReadTraining turns the line down.
std::vector<std::string> Tokens(std::string_view line) {
  std::vector<std::string> tokens;
  size_t start = 0;
  while (start <= line.size()) {
    // Without a further space, find returns npos; the clamp makes the last token end with the
    // line, and start then passes line.size() and ends the loop.
    const size_t end = std::min(line.find(' ', start), line.size());
    tokens.emplace_back(line.substr(start, end - start));
    start = end + 1;
  }
  return tokens;
}

// Version 2's lines after nbpiter, into archive.
bool ReadTraining(ArchiveParser* parser, ModelArchive* archive) {
  std::string_view line;
  if (!parser->Next("the score line", &line)) return false;
  if (line != "score maxproduct" && line != "score marginal") {
    return parser->Fail("expected 'score maxproduct' or 'score marginal'");
  }
  archive->score = line == "score marginal" ? ScoreBy::kMarginal : ScoreBy::kMaxProduct;
  if (!parser->Next("the preset line", &line)) return false;
  // Files written under the default training's former name still load.
  if (line == std::string("preset ") + ModelArchive::kFormerDefaultPreset) line = "preset default";
  if (line != "preset default" && line != "preset accurate") {
    return parser->Fail("expected 'preset default' or 'preset accurate'");
  }
  // "preset " is 7 characters long, so the rest is the bare preset name.
  archive->preset = std::string(line.substr(7));
  if (!parser->Next("the setting line", &line)) return false;
  if (line == "setting none") return true;
  const std::vector<std::string> t = Tokens(line);
  long long niter = 0;
  const bool edge_off = t.size() == 9 && t[4] == "off";
  // The size test stands first so that the indexing after it stays in range. Values may already be
  // stored when a later token fails, which does no harm because Parse then drops the whole
  // archive.
  if (t.size() != 9 || t[0] != "setting" || t[1] != "l2node" || t[3] != "l2edge" || t[5] != "edgeprior" ||
      t[7] != "niter" || !ReadReal(t[2], 0.0, &archive->setting_l2node) ||
      !(edge_off || ReadReal(t[4], 0.0, &archive->setting_l2edge)) ||
      !ReadReal(t[6], -HUGE_VAL, &archive->setting_homophily) || !LineParser::Integer(t[8], 1, INT_MAX, &niter)) {
    return parser->Fail("expected 'setting none' or 'setting l2node C l2edge C|off edgeprior M niter N'");
  }
  if (edge_off) archive->setting_l2edge = HUGE_VAL;
  archive->setting_niter = static_cast<int>(niter);
  archive->has_setting = true;
  return true;
}

}  // namespace

bool ModelArchive::Load(const std::string& path) {
  std::string text;
  return ReadTextFile(path, &text) && Parse(path, text);
}

bool ModelArchive::Parse(const std::string& path, const std::string& text) {
  ArchiveParser parser(path, text);
  std::string_view line;
  if (!parser.Next("the format line", &line)) return false;
  const std::string_view magic(kMagic);
  long long version = 0;
  // The version's upper limit is far above kVersion on purpose: a file from a newer program gets
  // the message about its version below, not the one saying it is no model file.
  if (line.substr(0, magic.size()) != magic || line.size() <= magic.size() || line[magic.size()] != ' ' ||
      !LineParser::Integer(line.substr(magic.size() + 1), 1, LLONG_MAX / 10, &version)) {
    return parser.Fail(std::string("not a model file: the first line must be '") + kMagic + " VERSION'");
  }
  if (version > kVersion) {
    return parser.Fail("model file version " + std::to_string(version) + " is newer than this program reads (" +
                       std::to_string(kVersion) + ")");
  }
  ModelArchive loaded;
  long long labels, attributes, edge_types, names, kinds, count, hasvalue_flag, passes;
  if (!parser.Field("labels", 0, INT_MAX, &labels) || !parser.Field("attributes", 0, INT_MAX, &attributes) ||
      !parser.Field("edge_types", 1, INT_MAX, &edge_types) ||
      !parser.Field("edge_type_names", 0, INT_MAX, &names)) {
    return false;
  }
  // A single edge type may go without a name; with two or more, each needs one.
  if (names != edge_types && !(names == 0 && edge_types == 1)) {
    return parser.Fail("edge_type_names must be edge_types, or 0 with one edge type");
  }
  // Low and high are the same, so only a file with exactly this program's number of triangle kinds
  // is read; the weight layout would not fit otherwise.
  if (!parser.Field("triangle_kinds", WeightLayout::kTriangleKinds, WeightLayout::kTriangleKinds, &kinds)) {
    return false;
  }
  // From about 1,170 labels on the layout no longer fits 32-bit ids; the
  // bound keeps the count below from overflowing.
  if (labels > 2000) return parser.Fail("these sizes need more weights than 32-bit ids can number");
  const long long size = WeightLayout::LayoutSize(static_cast<int>(labels), static_cast<int>(attributes),
                                                  static_cast<int>(edge_types));
  if (size > INT_MAX) return parser.Fail("these sizes need more weights than 32-bit ids can number");
  if (!parser.Field("weights", 0, INT_MAX, &count)) return false;
  // The count in the file serves only as a cross-check: the sizes alone decide how many weights
  // there must be.
  if (count != size) {
    return parser.Fail("the sizes lay out " + std::to_string(size) + " weights, not " + std::to_string(count));
  }
  if (!parser.Field("hasvalue", 0, 1, &hasvalue_flag) || !parser.Field("nbpiter", INT_MIN, INT_MAX, &passes)) {
    return false;
  }
  // Version 1 goes straight from nbpiter to the names, so reading training lines there would
  // consume the first name entry.
  if (version >= 2 && !ReadTraining(&parser, &loaded)) return false;
  if (!ReadDict(&parser, "label", labels, &loaded.label_dict) ||
      !ReadDict(&parser, "attribute", attributes, &loaded.attrib_dict) ||
      !ReadDict(&parser, "edge_type", names, &loaded.edge_type_dict) ||
      !ReadWeights(&parser, count, &loaded.weights)) {
    return false;
  }
  // Field already held each of these numbers within the range of int, so the casts lose nothing.
  loaded.num_label = static_cast<int>(labels);
  loaded.num_attrib_type = static_cast<int>(attributes);
  loaded.num_edge_type = static_cast<int>(edge_types);
  loaded.hasvalue = hasvalue_flag != 0;
  loaded.nbpiter = static_cast<int>(passes);
  *this = std::move(loaded);
  return true;
}
