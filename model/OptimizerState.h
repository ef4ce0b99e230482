#ifndef LANTHIX_MODEL_OPTIMIZERSTATE_H
#define LANTHIX_MODEL_OPTIMIZERSTATE_H

#include <string>
#include <utility>
#include <vector>

// What an optimiser carries from one evaluation to the next, as named
// fields of numbers, so that a run can be stopped and taken up again from a
// file with every bit in place. Counts and flags are held as doubles: the
// values they take are exact in one.
class OptimizerState {
 public:
  using Field = std::pair<std::string, std::vector<double>>;

  void Put(const std::string& name, std::vector<double> values) { fields_.emplace_back(name, std::move(values)); }
  void Put(const std::string& name, double value) { Put(name, std::vector<double>{value}); }
  const std::vector<Field>& fields() const { return fields_; }

  // The field of that name with exactly size entries (any size when size
  // is negative); null, with *why naming the field, otherwise.
  const std::vector<double>* Find(const std::string& name, long long size, std::string* why) const {
    for (const Field& field : fields_) {
      if (field.first != name) continue;
      if (size >= 0 && static_cast<long long>(field.second.size()) != size) {
        *why = "field '" + name + "' has " + std::to_string(field.second.size()) + " entries, not " +
               std::to_string(size);
        return nullptr;
      }
      return &field.second;
    }
    *why = "field '" + name + "' is missing";
    return nullptr;
  }
  // A field of one entry, a whole number from low to high.
  bool Whole(const std::string& name, double low, double high, int* value, std::string* why) const {
    const std::vector<double>* field = Find(name, 1, why);
    if (field == nullptr) return false;
    const double x = (*field)[0];
    if (!(x >= low && x <= high) || x != static_cast<double>(static_cast<long long>(x))) {
      *why = "field '" + name + "' must be a whole number from " + std::to_string(static_cast<long long>(low)) +
             " to " + std::to_string(static_cast<long long>(high));
      return false;
    }
    *value = static_cast<int>(x);
    return true;
  }
  // A field of one entry.
  bool Number(const std::string& name, double* value, std::string* why) const {
    const std::vector<double>* field = Find(name, 1, why);
    if (field == nullptr) return false;
    *value = (*field)[0];
    return true;
  }

 private:
  std::vector<Field> fields_;
};

#endif
