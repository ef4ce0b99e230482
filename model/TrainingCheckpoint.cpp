/*
 * Turns a training run's saved state into lines of text and back, and tells whether another run
 * may go on from it. Saving builds the whole text in memory and hands it to an AtomicFile; loading
 * reads the whole text and walks it once, line by line, in the order in which it was written.
 * Parsing also notes the line numbers of the data line and of each option, and the check against a
 * new run uses them to point at the line that differs. That check therefore needs an object that
 * has been parsed successfully first.
 */
#include "model/TrainingCheckpoint.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "data/AtomicFile.h"
#include "data/MessageStream.h"
#include "data/TextFile.h"
#include "model/LineParser.h"

namespace {

const char kMagic[] = "lanthix-checkpoint";

// Exact: strtod reads %a's text back to the same bits, infinities and
// not-a-number values included.
void AppendNumber(double x, std::string* text) {
  // Forty bytes are ample: the longest finite doubles, such as -0x1.fffffffffffffp+1023, take 24
  // characters and the closing zero.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%a", x);
  *text += buffer;
}

void AppendLine(const std::string& head, double x, std::string* text) {
  *text += head;
  AppendNumber(x, text);
  *text += '\n';
}

void AppendBlock(const std::vector<double>& values, std::string* text) {
  for (const double x : values) AppendLine("", x, text);
}

// The checkpoint's lines, taken as they are (no \r is dropped).
class CheckpointParser : public LineParser {
 public:
  CheckpointParser(const std::string& path, const std::string& text) : LineParser(path, text, false) {}

  // "KEY REST": the rest into *rest; false, with a message, for another key.
  bool Keyed(const std::string& key, std::string_view* rest) {
    // A line shorter than the key gives a shorter substr, which compares unequal, so the second
    // substr below starts within the line. The key needs its space: 'runs5' is refused for the key
    // 'runs'.
    std::string_view line;
    if (!Next("'" + key + "'", &line)) return false;
    if (line.substr(0, key.size() + 1) != key + " ") return Fail("expected '" + key + " ...'");
    *rest = line.substr(key.size() + 1);
    return true;
  }

  // A number as AppendNumber writes it, the whole text.
  static bool Real(std::string_view text, double* value) {
    // Empty text needs its own test, since strtod would leave end at the start and the comparison
    // below would hold. The limit of 40 is the size of AppendNumber's buffer, so nothing written
    // there is turned away.
    if (text.empty() || text.size() > 40 || text[0] == ' ') return false;
    // A string_view has no terminating zero, and strtod would read past the word into the rest of
    // the line; the copy ends where the word does.
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    *value = std::strtod(copy.c_str(), &end);
    // Text left over after the number is refused: for '1.5x' end stops at the x, one short of the
    // end of the copy.
    return end == copy.c_str() + copy.size();
  }

  // "KEY N", N from low to high.
  bool Count(const std::string& key, long long low, long long high, long long* value) {
    std::string_view rest;
    if (!Keyed(key, &rest)) return false;
    if (Integer(rest, low, high, value)) return true;
    return Fail("the value of '" + key + "' must be an integer from " + std::to_string(low) + " to " +
                std::to_string(high));
  }

  // count lines of one number each, the entries of what.
  bool Block(const std::string& what, long long count, std::vector<double>* values) {
    // Each line takes two bytes at least: a count beyond what is left is
    // damage, refused before anything is allocated for it.
    if (count > static_cast<long long>(left()) / 2 + 1) {
      CountLine();
      return Fail("the file is too short for the " + std::to_string(count) + " entries of " + what);
    }
    // The last line may lack its newline, hence the 1 added in the test above: with 10 bytes left,
    // up to 6 entries pass it, and a count of 7 is refused.
    values->clear();
    values->reserve(static_cast<size_t>(count));
    for (long long i = 0; i < count; ++i) {
      std::string_view line;
      if (!Next("entry " + std::to_string(i) + " of " + what, &line)) return false;
      double x = 0.0;
      if (!Real(line, &x)) return Fail("entry " + std::to_string(i) + " of " + what + " is not a number");
      values->push_back(x);
    }
    return true;
  }

};

// The words of a line split at single spaces.
std::vector<std::string_view> Words(std::string_view line) {
  // Neighbouring spaces give an empty word between them, and an empty line gives one empty word.
  // Callers test the number of words, so 'a  b' counts as three and does not pass for two. The
  // words point into the line and hold no copy of it.
  std::vector<std::string_view> words;
  size_t start = 0;
  while (true) {
    const size_t space = line.find(' ', start);
    words.push_back(line.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
    if (space == std::string_view::npos) return words;
    start = space + 1;
  }
}

bool ReadRecord(CheckpointParser* parser, long long i, IterationRecord* record) {
  std::string_view line;
  if (!parser->Next("record " + std::to_string(i) + " of the history", &line)) return false;
  // The count of words is tested first in the chain, so that no index below runs past the end. A
  // line that fails halfway leaves the record partly filled.
  const std::vector<std::string_view> words = Words(line);
  long long iteration = 0, hidden = 0;
  const bool read = words.size() == 7 && LineParser::Integer(words[0], 1, 2147483647LL, &iteration) &&
                    CheckpointParser::Real(words[1], &record->value) &&
                    CheckpointParser::Real(words[2], &record->gradient_norm) &&
                    CheckpointParser::Real(words[3], &record->seconds) &&
                    LineParser::Integer(words[4], 0, 999999999999999999LL, &hidden) &&
                    CheckpointParser::Real(words[5], &record->auroc) && CheckpointParser::Real(words[6], &record->aupr);
  if (!read) {
    return parser->Fail("record " + std::to_string(i) +
                        " of the history must be 'ITERATION VALUE GRADIENT_NORM SECONDS HIDDEN AUROC AUPR'");
  }
  // The cast loses nothing, as the range given to Integer ends at the largest 32-bit int.
  record->iteration = static_cast<int>(iteration);
  record->hidden = hidden;
  return true;
}

}  // namespace

// The order of the sections is the order Parse demands. The weights, each field and the history
// state their length ahead of their lines; the options and the fields as a group do not, and end
// at the first line with another key.
std::string TrainingCheckpoint::Format() const {
  std::string text = std::string(kMagic) + " " + std::to_string(kVersion) + "\n";
  text += "data " + data + "\n";
  for (const auto& [name, value] : options) text += "option " + name + " " + value + "\n";
  text += "iteration " + std::to_string(state.iteration) + "\n";
  text += "runs " + std::to_string(state.runs) + " " + std::to_string(state.unconverged_runs) + "\n";
  text += "weights " + std::to_string(state.weights.size()) + "\n";
  AppendBlock(state.weights, &text);
  for (const OptimizerState::Field& field : state.optimizer.fields()) {
    text += "field " + field.first + " " + std::to_string(field.second.size()) + "\n";
    AppendBlock(field.second, &text);
  }
  text += "history " + std::to_string(history.size()) + "\n";
  for (const IterationRecord& record : history) {
    text += std::to_string(record.iteration);
    for (const double x : {record.value, record.gradient_norm, record.seconds}) {
      text += ' ';
      AppendNumber(x, &text);
    }
    text += " " + std::to_string(record.hidden);
    for (const double x : {record.auroc, record.aupr}) {
      text += ' ';
      AppendNumber(x, &text);
    }
    text += '\n';
  }
  // The closing word lets Parse tell a whole file from one cut off after its last record.
  return text + "end\n";
}

bool TrainingCheckpoint::Save(const std::string& path) const {
  const std::string text = Format();
  AtomicFile out(path);
  if (!out.Open()) return false;
  std::fwrite(text.data(), 1, text.size(), out.file());
  // Commit runs only when Sync has succeeded, so a failed flush leaves the target as it was.
  return out.Sync() && out.Commit();
}

bool TrainingCheckpoint::Load(const std::string& path) {
  std::string text;
  return ReadTextFile(path, &text) && Parse(path, text);
}

bool TrainingCheckpoint::Parse(const std::string& path, const std::string& text) {
  CheckpointParser parser(path, text);
  std::string_view line;
  if (!parser.Next("the first line", &line)) return false;
  const std::string head = std::string(kMagic) + " ";
  long long version = 0;
  if (line.substr(0, head.size()) != head) return parser.Fail("not a checkpoint file (no '" + head + "N' line)");
  // The version is settled before any other line is read, because the layout below holds for
  // kVersion alone.
  if (!LineParser::Integer(line.substr(head.size()), 1, 1000000, &version) || version != kVersion) {
    return parser.Fail("checkpoint format '" + std::string(line.substr(head.size())) + "' is not " +
                       std::to_string(kVersion) + ", the one this program reads");
  }
  std::string_view rest;
  if (!parser.Keyed("data", &rest)) return false;
  data = std::string(rest);
  data_line_ = parser.line_number();
  options.clear();
  option_lines_.clear();
  // Takes options until a line with another key comes. That line stays in line and is tested as
  // the iteration line after the loop, so it must not be fetched again.
  while (true) {
    if (!parser.Next("'iteration I'", &line)) return false;
    if (line.substr(0, 7) != "option ") break;
    // The name ends at the first space after 'option ', and the rest is the value, which may hold
    // spaces itself or be empty. In 'option a b c' the name is 'a' and the value 'b c'.
    const size_t space = line.find(' ', 7);
    if (space == std::string_view::npos || space == 7) return parser.Fail("expected 'option NAME VALUE'");
    options.emplace_back(std::string(line.substr(7, space - 7)), std::string(line.substr(space + 1)));
    option_lines_.push_back(parser.line_number());
  }
  long long value = 0;
  if (line.substr(0, 10) != "iteration " ||
      !LineParser::Integer(line.substr(10), 1, 2147483647LL, &value)) {
    return parser.Fail("expected 'iteration I', I an integer from 1 to 2147483647");
  }
  state.iteration = static_cast<int>(value);
  if (!parser.Keyed("runs", &rest)) return false;
  const std::vector<std::string_view> runs = Words(rest);
  long long total = 0, unconverged = 0;
  // The second range uses the total that the first call has just filled, so the order of the tests
  // matters: 'runs 12 5' passes, 'runs 5 12' does not.
  if (runs.size() != 2 || !LineParser::Integer(runs[0], 0, 999999999999999999LL, &total) ||
      !LineParser::Integer(runs[1], 0, total, &unconverged)) {
    return parser.Fail("expected 'runs R U', 0 <= U <= R");
  }
  state.runs = total;
  state.unconverged_runs = unconverged;
  if (!parser.Count("weights", 0, 2147483647LL, &value) || !parser.Block("the weights", value, &state.weights)) {
    return false;
  }
  // Starts from no fields, so that those of an earlier parse are not taken for duplicates.
  state.optimizer = OptimizerState();
  while (true) {
    if (!parser.Next("'history K'", &line)) return false;
    if (line.substr(0, 6) != "field ") break;
    const std::vector<std::string_view> words = Words(line.substr(6));
    if (words.size() != 2 || words[0].empty() || !LineParser::Integer(words[1], 0, 2147483647LL, &value)) {
      return parser.Fail("expected 'field NAME K'");
    }
    const std::string name(words[0]);
    std::string why;
    // Not finding the name is the good case here, so why is not reported.
    if (state.optimizer.Find(name, -1, &why) != nullptr) return parser.Fail("field '" + name + "' comes twice");
    std::vector<double> values;
    if (!parser.Block("field '" + name + "'", value, &values)) return false;
    state.optimizer.Put(name, std::move(values));
  }
  if (line.substr(0, 8) != "history " || !LineParser::Integer(line.substr(8), 0, 2147483647LL, &value)) {
    return parser.Fail("expected 'history K'");
  }
  // A record takes more than one byte, so a count above the size of the whole text cannot be true.
  // It is refused before the records are allocated.
  if (value > static_cast<long long>(text.size())) return parser.Fail("the file is too short for its history");
  history.assign(static_cast<size_t>(value), IterationRecord());
  for (long long i = 0; i < value; ++i) {
    if (!ReadRecord(&parser, i, &history[static_cast<size_t>(i)])) return false;
  }
  if (!parser.Next("'end'", &line)) return false;
  if (line != "end") return parser.Fail("expected 'end'");
  if (!parser.AtEnd()) {
    // Steps onto the surplus line, so that the message names that line and not the one with 'end'.
    parser.Next("", &line);
    return parser.Fail("text after 'end'");
  }
  return true;
}

bool TrainingCheckpoint::Fits(const std::string& path, const std::string& run_data,
                              const std::vector<std::pair<std::string, std::string>>& run_options) const {
  // Options are compared by position, so the same settings in another order do not fit.
  for (size_t i = 0; i < run_options.size(); ++i) {
    const std::string& name = run_options[i].first;
    const std::string& wanted = run_options[i].second;
    if (i >= options.size() || options[i].first != name) {
      // When the checkpoint has run out of options there is no line to point at, and the data line
      // stands in: with two recorded and three wanted, i is 2 and data_line_ is named.
      const int line = i < option_lines_.size() ? option_lines_[i] : data_line_;
      std::fprintf(MessageStream(), "%s:%d: the checkpoint does not record %s, which this run must match\n",
                   path.c_str(), line, name.c_str());
      return false;
    }
    if (options[i].second != wanted) {
      std::fprintf(MessageStream(), "%s:%d: the checkpoint was made with %s %s; this run has %s %s\n", path.c_str(),
                   option_lines_[i], name.c_str(), options[i].second.c_str(), name.c_str(), wanted.c_str());
      return false;
    }
  }
  // Every option of this run has matched by now, so the first surplus one stands at index
  // run_options.size().
  if (options.size() > run_options.size()) {
    std::fprintf(MessageStream(), "%s:%d: the checkpoint records %s, which this run does not know\n", path.c_str(),
                 option_lines_[run_options.size()], options[run_options.size()].first.c_str());
    return false;
  }
  // Compared last, so a differing setting is reported ahead of differing data.
  if (data != run_data) {
    std::fprintf(MessageStream(), "%s:%d: the checkpoint was made on other training data (fingerprint %s; this "
                 "run's is %s)\n", path.c_str(), data_line_, data.c_str(), run_data.c_str());
    return false;
  }
  return true;
}
