/*
 * Lets a test run the real command-line parser on a list of strings, laid out as main would
 * receive them.
 */
#ifndef LANTHIX_TESTS_DRIVER_PARSEARGS_H
#define LANTHIX_TESTS_DRIVER_PARSEARGS_H

#include <string>
#include <vector>

#include "driver/CommandLine.h"
#include "driver/Config.h"

namespace testutil {

// ParseCommandLine of the program name followed by args.
inline bool ParseArgs(std::vector<std::string> args, Config* config) {
  args.insert(args.begin(), "lanthix");
  std::vector<char*> argv;
  // Taken after the insert, which may move the strings.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return command_line::ParseCommandLine(static_cast<int>(args.size()), argv.data(), config);
}

}  // namespace testutil

#endif
