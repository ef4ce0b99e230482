#ifndef LANTHIX_PYTHON_KEYWORDOPTIONS_H
#define LANTHIX_PYTHON_KEYWORDOPTIONS_H

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "driver/Config.h"

// A keyword that names no option the module takes; raised as TypeError,
// as Python raises for an unexpected keyword argument.
class UnknownKeyword : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The training options given by keyword, as the Python module takes them:
// each keyword is an option of lanthix -est, its name without the dash and
// with any underscores dropped (n_threads is -nthreads, l2_node -l2node),
// and its value, as text, is read by that option's own reader, so the
// checks are the same. Read in order: a preset sets its options, and those
// after it override it. A value refused throws std::invalid_argument
// ("KEYWORD=TEXT: why", ValueError in Python); a keyword that is no such
// option, or one of an option the module has no use for (the files, the
// attribute syntax, the processes), throws UnknownKeyword.
Config ConfigFromKeywords(const std::vector<std::pair<std::string, std::string>>& settings);

#endif
