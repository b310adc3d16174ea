// tq482-simctl: plays the user at a simulated device. Sends one control line
// (a verb and its arguments) to the simulator serving a socket and prints its
// reply.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/usb/sim_control.h"

namespace {

// Takes the stream so that asked-for help goes to stdout and a usage error goes to stderr.
void Usage(FILE* out) {
    std::fputs(
        "Usage: tq482-simctl SOCKET VERB [ARGS...]\n"
        "Sends VERB and its arguments to the device simulator serving SOCKET\n"
        "(tq482-sim, tq482-printer-sim, ...) and prints the simulator's reply.\n"
        "`tq482-simctl SOCKET help` lists the verbs that simulator knows.\n"
        "\n"
        "Exit status: 0 done, 1 refused by the simulator or no simulator at SOCKET,\n"
        "2 bad command line.\n",
        out);
}

}  // namespace

int main(int argc, char** argv) {
    // --help or -h as the first argument wins over anything after it.
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage(stdout);
        return 0;
    }
    if (argc < 3) {
        Usage(stderr);
        return 2;
    }
    std::string line;
    // Joins the verb and its arguments with single spaces into one control line. An empty
    // argument, or one holding whitespace, would change the words the simulator sees, so it ends
    // the run with status 2.
    for (int i = 2; i < argc; ++i) {
        if (std::strpbrk(argv[i], " \t\r\n") || !*argv[i]) {
            std::fprintf(stderr, "tq482-simctl: arguments must be single words: '%s'\n", argv[i]);
            return 2;
        }
        if (i > 2) line += ' ';
        line += argv[i];
    }
    using tq482::platform::usb::sim::ControlOutcome;
    auto reply = tq482::platform::usb::sim::SendControl(argv[1], line);
    // Done prints any reply text and exits 0. Refused and Unreachable both exit 1 with the reply
    // text as the message, and the return after the switch covers any other outcome value.
    switch (reply.outcome) {
        case ControlOutcome::Done:
            if (!reply.text.empty()) std::printf("%s\n", reply.text.c_str());
            return 0;
        case ControlOutcome::Refused:
            std::fprintf(stderr, "tq482-simctl: refused: %s\n", reply.text.c_str());
            return 1;
        case ControlOutcome::Unreachable:
            std::fprintf(stderr, "tq482-simctl: %s\n", reply.text.c_str());
            return 1;
    }
    return 1;
}
