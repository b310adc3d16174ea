/*
 * Splits a control line into words and runs the matching verb from a table keyed by name, or
 * refuses the line with a message. Dispatch takes the first word as the verb and answers "help"
 * itself. It checks how many words remain against the verb's bounds before it calls the verb's
 * action. RefuseAllControl builds a handler that refuses every line and names the verb it refused.
 */
#include "sim/control/control.h"

namespace tq482::sim {

std::vector<std::string> SplitControlLine(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    // Each pass skips a run of blanks and tabs, then takes the word up to the next blank or tab. "
    // a\tb " gives {"a","b"}, and a line of only blanks gives no words.
    while (i < line.size()) {
        i = line.find_first_not_of(" \t", i);
        if (i == std::string::npos) break;
        size_t end = line.find_first_of(" \t", i);
        if (end == std::string::npos) end = line.size();
        words.push_back(line.substr(i, end - i));
        i = end;
    }
    return words;
}

void ControlVerbs::Add(const std::string& verb, const std::string& usage, size_t minArgs, size_t maxArgs,
                       Action action) {
    // Adding a verb that already exists replaces its entry.
    verbs_[verb] = Entry{usage, minArgs, maxArgs, std::move(action)};
}

std::string ControlVerbs::Help() const {
    std::string text = "verbs of the " + name_ + ":";
    text += "\n  help";
    // The map keeps the verbs sorted, so help lists them alphabetically after the built-in help.
    for (const auto& [verb, e] : verbs_) text += "\n  " + e.usage;
    return text;
}

ControlResult ControlVerbs::Dispatch(const std::string& line) const {
    std::vector<std::string> words = SplitControlLine(line);
    if (words.empty()) return {false, "empty control line; try help"};
    const std::string verb = words.front();
    words.erase(words.begin());
    // This is checked before the table, so a verb added under the name "help" is never reached.
    if (verb == "help") return {true, Help()};
    auto it = verbs_.find(verb);
    if (it == verbs_.end()) return {false, "the " + name_ + " has no verb '" + verb + "'; " + Help()};
    const Entry& e = it->second;
    // With minArgs 1 and maxArgs 1 ("state CODE"), both "state" and "state 1 2" get only the usage
    // line.
    if (words.size() < e.minArgs || words.size() > e.maxArgs) return {false, "usage: " + e.usage};
    return e.action(words);
}

ControlHandler RefuseAllControl(const std::string& name) {
    return [name](const std::string& line) {
        std::vector<std::string> words = SplitControlLine(line);
        std::string verb = words.empty() ? std::string() : words.front();
        return ControlResult{false, "the " + name + " has no control verbs" + (verb.empty() ? "" : " ('" + verb + "' refused)")};
    };
}

}  // namespace tq482::sim
