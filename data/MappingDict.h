#ifndef LANTHIX_DATA_MAPPINGDICT_H
#define LANTHIX_DATA_MAPPINGDICT_H

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Strings to dense ids 0, 1, 2, ... in order of first sight, and back.
class MappingDict {
 public:
  std::map<std::string, int> key_to_id;
  std::vector<std::string> keys;

  // The id of key, adding it on a miss.
  int GetId(const std::string& key);
  // The id of key, or -1 when it is not held.
  int GetIdConst(const std::string& key) const;
  // The key at position id, or "" when id is out of range.
  std::string GetKeyWithId(int id) const;
  int GetSize() const { return static_cast<int>(keys.size()); }
  // Gives the keys the ids of their byte-wise sorted order; the result maps
  // each old id to its new one.
  std::vector<int> RenumberSorted();

  // Writes "key id" lines in id order, replacing the file only once the whole
  // content is written. False (with a message on stderr) on failure.
  bool SaveMappingDict(const std::string& path) const;
  // The "key id" lines of the dictionary file, into out.
  void WriteMappingDict(FILE* out) const;
  // Replaces the content by that of a dictionary file. On any failure (the
  // file cannot be read, a key without an integer after it) the dictionary is
  // left unchanged, a message goes to stderr and the result is false.
  bool LoadMappingDict(const std::string& path);
};

#endif
