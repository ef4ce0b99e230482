#ifndef LANTHIX_MODEL_MODELFILE_H
#define LANTHIX_MODEL_MODELFILE_H

#include <string>

// The weight file: the count, then one weight per line ("%.6lf"). Both
// operations report failures on stderr, naming the file.
class ModelFile {
 public:
  // Replaces the file at path only once it is whole.
  static bool Save(const std::string& path, const double* weights, int num_param);
  // Changes no weight unless the whole file is good and holds num_param
  // weights ("[error] model from PATH not match" when the count differs).
  static bool Load(const std::string& path, double* weights, int num_param);
};

#endif
