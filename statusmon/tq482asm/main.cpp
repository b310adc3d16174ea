// tq482asm: the status monitor. See `tq482asm --help`.
#include <cstdio>
#include <string>
#include <vector>

#include "statusmon/tq482asm/verbs.h"

int main(int argc, char** argv) {
    using namespace tq482::statusmon;
    // With no verb, name is "", which matches the row that runs the monitor. An unknown verb exits
    // 2.
    const std::string name = argc > 1 ? argv[1] : "";
    const Verb* verb = FindVerb(name);
    if (!verb) {
        std::fprintf(stderr, "tq482asm: unknown verb \"%s\"\n%s", name.c_str(), UsageText().c_str());
        return 2;
    }
    std::vector<std::string> args;
    // The words after the verb, argv[2] onward, go to the verb.
    for (int i = 2; i < argc; ++i) args.emplace_back(argv[i]);
    return verb->run(args);
}
