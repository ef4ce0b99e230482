#ifndef LANTHIX_DRIVER_COMMANDLINE_H
#define LANTHIX_DRIVER_COMMANDLINE_H

#include <cstdio>

#include "driver/Config.h"

// The command line of a run, read into a Config through the option table,
// and the texts that answer it: the usage of a refused line, the help and
// the version.
namespace command_line {

constexpr const char* kVersion = "1.0";

// Parses argv (argv[0] is the program name) into config. False on a bad
// command line, with the reason in config->error: no arguments, a first
// argument other than "-est", "-pred" or a request for help or the
// version, a value-taking option without its value, or a value its option
// does not take; under -pred also an unknown option or no -modelfile.
// Under -est unknown arguments are skipped (kept in config->skipped). A
// first argument "-help", "--help" or "-h" sets task to "-help",
// "--version" to "--version"; the rest is then not read.
bool ParseCommandLine(int argc, char* argv[], Config* config);
// The text of a refused command line: "lanthix: " and the reason, then
// the help text. The caller ends the process.
void ShowUsage(const Config& config, FILE* out);
// The help text: every task and option, with its default.
void ShowHelp(FILE* out);
void ShowVersion(FILE* out);

}  // namespace command_line

#endif
