#ifndef LANTHIX_DRIVER_OPTIONTABLE_H
#define LANTHIX_DRIVER_OPTIONTABLE_H

#include <cstdio>

class Config;

// The options of the command line, one row per option and task: parsing
// looks an option up here and the help text lists the same rows, so an
// option, its default and its description cannot drift apart.
namespace option_table {

enum Task : unsigned { kEstimate = 1, kPredict = 2 };

struct Option {
  const char* name;
  const char* value;  // the value's placeholder in the help text; null for a flag
  unsigned tasks;     // the tasks that accept it
  const char* fallback;  // the default, as the help text shows it; null: required
  const char* help;
  void (*apply)(Config* config, const char* value);  // value is null for a flag
};

// The row of name under task, or null when the task has no such option.
const Option* Find(Task task, const char* name);
// One line per option of task: name and value, help, default.
void Print(Task task, FILE* out);

}  // namespace option_table

#endif
