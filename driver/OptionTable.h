#ifndef LANTHIX_DRIVER_OPTIONTABLE_H
#define LANTHIX_DRIVER_OPTIONTABLE_H

#include <cstdio>
#include <string>
#include <variant>

#include "driver/Config.h"

// The options of the command line, one row per option and task: its name,
// the Config field it sets, how its value is read, its help and the
// default the help shows. Parsing, the help text and -preset all read the
// rows, and a default is the field's own initial value, so an option, its
// field, its default and its description cannot drift apart.
namespace option_table {

enum Task : unsigned { kEstimate = 1, kPredict = 2 };
// Bits of Option::tasks beside the tasks: -preset sets the option's field;
// the help shows its value under -preset accurate beside the default.
constexpr unsigned kSetByPreset = 4;
constexpr unsigned kShownUnderAccurate = 8;

// The field an option sets; its type chooses how the default is shown.
using Field = std::variant<std::string Config::*, bool Config::*, int Config::*, long long Config::*,
                           double Config::*, Method Config::*, StopTest Config::*, ScoreBy Config::*,
                           ShareBy Config::*>;

struct Option;
// Reads text, the value given to option, into config; returns why the text
// is refused, in the words that follow "OPTION TEXT: ", or an empty string
// when it is taken. text is null for a flag.
using Reader = std::string (*)(const Option& option, const char* text, Config* config);

// Where an option's value goes and how it is read; built by the table's
// makers (an integer's reader, a word's, ...), which pair a reader with a
// field of the type it reads.
struct Check {
  Field field;
  Reader read;
  long long min, max;  // an integer's bounds
};

// The flags that record that the command line gave an option.
struct Marks {
  bool Config::* first;
  bool Config::* second;
};

// Option::shown of an option without a default.
extern const char kRequired[];

struct Option {
  const char* name;
  const char* value;  // the value's placeholder in the help text; null for a flag
  unsigned tasks;     // the tasks that accept it, kSetByPreset, kShownUnderAccurate
  Check check;
  // The default as the help text shows it, in words; null: the field's
  // initial value, or the word of the placeholder "a|b|c" it stands for.
  const char* shown;
  const char* help;
  Marks marks;  // set once a value is taken
};

// The row of name under task, or null when the task has no such option.
const Option* Find(Task task, const char* name);
// Reads text into the option's field and sets its marks; returns why the
// text is refused (see Reader), leaving the marks alone then.
std::string Take(const Option& option, const char* text, Config* config);
// One line per option of task: name and value, help, default.
void PrintOptionLines(Task task, FILE* out);

}  // namespace option_table

#endif
