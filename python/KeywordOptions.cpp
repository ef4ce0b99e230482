/*
 * Turns keyword and text pairs into a Config. Each keyword becomes a dashed name, is checked
 * against the options the module replaces, then looked up among the estimate options and handed
 * with its text to that option's reader, which writes into the Config.
 */
#include "python/KeywordOptions.h"

#include <cstring>

#include "driver/OptionTable.h"

namespace {

// The options of -est that arrays and a model object replace, and what
// replaces them.
struct Replaced {
  const char* name;
  const char* instead;
};

const Replaced kReplaced[] = {
    {"-trainfile", "the graphs are given to fit()"},
    {"-modelfile", "use save()"},
    {"-scorefile", "use predict_proba()"},
    {"-hasvalue", "attribute values are the entries of X"},
    {"-novalue", "attribute values are the entries of X"},
    {"-maxline", "arrays have no lines"},
    {"-mpitimeout", "the module trains in one process"},
};

// Drops every underscore, so max_line and maxline both give -maxline; case is kept.
std::string OptionName(const std::string& keyword) {
  std::string name = "-";
  for (const char c : keyword) {
    if (c != '_') name += c;
  }
  return name;
}

}  // namespace

Config ConfigFromKeywords(const std::vector<std::pair<std::string, std::string>>& settings) {
  Config config;
  for (const auto& [keyword, text] : settings) {
    const std::string name = OptionName(keyword);
    // Searched before the option table, so that a replaced option is refused with what to use
    // instead.
    for (const Replaced& replaced : kReplaced) {
      if (name == replaced.name) {
        throw UnknownKeyword("option " + keyword + " (" + name + ") does not apply to the module: " +
                             replaced.instead);
      }
    }
    const option_table::Option* option = option_table::Find(option_table::kEstimate, name.c_str());
    if (option == nullptr) {
      throw UnknownKeyword("unknown option " + keyword + ": no option " + name + " of lanthix -est (see lanthix -help)");
    }
    // An empty answer means the text was accepted; the first refusal ends the loop and no Config
    // is returned.
    const std::string why = option_table::Take(*option, text.c_str(), &config);
    if (!why.empty()) throw std::invalid_argument(keyword + "=" + text + ": " + why);
  }
  return config;
}
