// The control verbs a simulator answers on its socket (tq482-simctl SOCKET
// VERB [ARGS]). A simulator's server hands every control line to one
// ControlHandler; ControlVerbs is the table most simulators fill: verbs with
// their argument counts and usage, "help" listing them, and a clear refusal
// for anything else.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tq482::sim {

struct ControlResult {
    bool ok = false;   // done (true) or refused (false)
    std::string text;  // shown to the user either way
};

using ControlHandler = std::function<ControlResult(const std::string& line)>;

// Splits a control line at blanks and tabs (no quoting: arguments are codes,
// names and numbers).
std::vector<std::string> SplitControlLine(const std::string& line);

class ControlVerbs {
public:
    using Action = std::function<ControlResult(const std::vector<std::string>& args)>;

    // name: the device's name in messages ("printer simulator").
    explicit ControlVerbs(std::string name) : name_(std::move(name)) {}

    // Adds a verb taking minArgs..maxArgs arguments; usage is shown by "help"
    // and on a wrong argument count ("state CODE").
    void Add(const std::string& verb, const std::string& usage, size_t minArgs, size_t maxArgs, Action action);

    // Runs one control line. Thread-safe as far as the actions are.
    ControlResult Dispatch(const std::string& line) const;

    // A handler that dispatches through this table (which must outlive it).
    ControlHandler Handler() const {
        return [this](const std::string& line) { return Dispatch(line); };
    }

private:
    struct Entry {
        std::string usage;
        size_t minArgs, maxArgs;
        Action action;
    };
    std::string Help() const;

    std::string name_;
    std::map<std::string, Entry> verbs_;
};

// The handler of a simulator that has no verbs yet: refuses every line.
ControlHandler RefuseAllControl(const std::string& name);

}  // namespace tq482::sim
