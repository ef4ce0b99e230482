/*
 * Weights go out as a count and one decimal number per line, and come back through a scanner that
 * walks the text once from front to back. The count has to be read first, since it decides whether
 * the weights are read at all.
 */
#include "model/ModelFile.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/AtomicFile.h"
#include "data/TextFile.h"

bool ModelFile::Save(const std::string& path, const double* weights, int num_param) {
  AtomicFile out(path);
  if (!out.Open()) return false;
  std::fprintf(out.file(), "%d\n", num_param);
  // Six decimals round the weight: 0.1234567 is stored as 0.123457, and 0.0000001 reads back as 0.
  for (int i = 0; i < num_param; ++i) std::fprintf(out.file(), "%.6lf\n", weights[i]);
  return out.Commit();
}

namespace {

// Reads numbers as "%d" and "%lf" do: white space, then the longest number
// that parses. False when nothing parses.
class NumberScanner {
 public:
  // Keeps a reference, so the text must outlive the scanner.
  explicit NumberScanner(const std::string& text) : text_(text) {}
  bool NextInt(int* value) {
    SkipSpace();
    char* end = nullptr;
    const long v = std::strtol(text_.c_str() + pos_, &end, 10);
    return Advance(end) && (*value = static_cast<int>(v), true);
  }
  bool NextDouble(double* value) {
    SkipSpace();
    char* end = nullptr;
    const double v = std::strtod(text_.c_str() + pos_, &end);
    return Advance(end) && (*value = v, true);
  }
  bool AtEnd() {
    SkipSpace();
    return pos_ >= text_.size();
  }

 private:
  void SkipSpace() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  // strtol and strtod leave end at their start when nothing parses, so zero consumed means
  // failure. pos_ then stays on the bad token, which lets AtEnd tell it from missing text.
  bool Advance(const char* end) {
    const size_t consumed = static_cast<size_t>(end - (text_.c_str() + pos_));
    if (consumed == 0) return false;
    pos_ += consumed;
    return true;
  }

  const std::string& text_;
  size_t pos_ = 0;
};

}  // namespace

bool ModelFile::Load(const std::string& path, double* weights, int num_param) {
  std::string text;
  if (!ReadTextFile(path, &text)) return false;
  NumberScanner scanner(text);
  int count = 0;
  if (!scanner.NextInt(&count)) {
    std::fprintf(stderr, "%s: expected the number of weights\n", path.c_str());
    return false;
  }
  if (count != num_param) {
    std::fprintf(stderr, "[error] model from %s not match\n", path.c_str());
    return false;
  }
  // Sized by the caller's count, already matched; a failure midway discards only this buffer.
  std::vector<double> loaded(num_param);
  for (int i = 0; i < num_param; ++i) {
    if (scanner.NextDouble(&loaded[i])) continue;
    // With three of five weights read, i is 3: the end of the text reports 3 of 5, a bad token
    // weight 4.
    if (scanner.AtEnd()) {
      std::fprintf(stderr, "%s: holds %d of its %d weights\n", path.c_str(), i, num_param);
    } else {
      std::fprintf(stderr, "%s: weight %d is not a number\n", path.c_str(), i + 1);
    }
    return false;
  }
  for (int i = 0; i < num_param; ++i) weights[i] = loaded[i];
  return true;
}
