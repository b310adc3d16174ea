// The verbs of tq482asm's command line: the first argument picks one (exact,
// case-sensitive), the rest are its arguments.
#pragma once
#include <string>
#include <vector>

namespace tq482::statusmon {

struct Verb {
    const char* name;   // "" is the command line without a verb
    const char* usage;  // arguments, for the usage text
    const char* help;   // one line for the usage text (null: not listed)
    int (*run)(const std::vector<std::string>& args);
};

// The table, in usage order.
const std::vector<Verb>& Verbs();
// The verb of that name; null for an unknown one.
const Verb* FindVerb(const std::string& name);
// The usage text (every listed verb).
std::string UsageText();

}  // namespace tq482::statusmon
