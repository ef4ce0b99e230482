#ifndef LANTHIX_TESTS_DRIVER_PARSEARGS_H
#define LANTHIX_TESTS_DRIVER_PARSEARGS_H

#include <string>
#include <vector>

#include "driver/Config.h"

namespace testutil {

// LoadConfig of the program name followed by args.
inline bool ParseArgs(std::vector<std::string> args, Config* config) {
  args.insert(args.begin(), "lanthix");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return config->LoadConfig(static_cast<int>(args.size()), argv.data());
}

}  // namespace testutil

#endif
