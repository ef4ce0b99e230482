#include "data/MappingDict.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "data/AtomicFile.h"
#include "data/TextFile.h"

int MappingDict::GetId(const std::string& key) {
  auto it = key_to_id.find(key);
  if (it != key_to_id.end()) return it->second;
  const int id = static_cast<int>(keys.size());
  keys.push_back(key);
  key_to_id.emplace(key, id);
  return id;
}

int MappingDict::GetIdConst(const std::string& key) const {
  auto it = key_to_id.find(key);
  return it == key_to_id.end() ? -1 : it->second;
}

std::string MappingDict::GetKeyWithId(int id) const {
  if (id < 0 || id >= GetSize()) return "";
  return keys[id];
}

std::vector<int> MappingDict::RenumberSorted() {
  // The map holds the keys sorted: its order gives the new ids.
  std::vector<int> new_id(keys.size());
  int rank = 0;
  for (auto& entry : key_to_id) {
    new_id[static_cast<size_t>(entry.second)] = rank;
    entry.second = rank;
    keys[static_cast<size_t>(rank)] = entry.first;
    ++rank;
  }
  return new_id;
}

bool MappingDict::SaveMappingDict(const std::string& path) const {
  AtomicFile out(path);
  if (!out.Open()) return false;
  WriteMappingDict(out.file());
  return out.Commit();
}

void MappingDict::WriteMappingDict(FILE* out) const {
  for (int i = 0; i < GetSize(); ++i) {
    std::fwrite(keys[i].data(), 1, keys[i].size(), out);
    std::fprintf(out, " %d\n", i);
  }
}

namespace {

bool IsSpace(unsigned char c) { return std::isspace(c) != 0; }

}  // namespace

bool MappingDict::LoadMappingDict(const std::string& path) {
  std::string text;
  if (!ReadTextFile(path, &text)) return false;

  // Pairs of a key (a run of non-space bytes, any length) and an integer read
  // as "%d" reads it. The map keeps the first id of a repeated key; keys keeps
  // every line.
  MappingDict loaded;
  const size_t n = text.size();
  size_t i = 0;
  long long line = 1;  // a file may hold more than 2^31 lines
  auto skip_space = [&]() {
    while (i < n && IsSpace(text[i])) {
      if (text[i] == '\n') ++line;
      ++i;
    }
  };
  while (true) {
    skip_space();
    if (i >= n) break;
    const size_t start = i;
    const long long key_line = line;
    while (i < n && !IsSpace(text[i])) ++i;
    std::string key = text.substr(start, i - start);
    skip_space();
    size_t digits = i;
    if (digits < n && (text[digits] == '+' || text[digits] == '-')) ++digits;
    const size_t first_digit = digits;
    while (digits < n && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    if (digits == first_digit) {
      std::fprintf(stderr, "%s:%lld: expected an integer id after the key\n", path.c_str(), key_line);
      return false;
    }
    const int id = static_cast<int>(std::strtol(text.substr(i, digits - i).c_str(), nullptr, 10));
    i = digits;
    loaded.keys.push_back(key);
    loaded.key_to_id.emplace(std::move(key), id);
  }
  key_to_id.swap(loaded.key_to_id);
  keys.swap(loaded.keys);
  return true;
}
