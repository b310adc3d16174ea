// tq482-printer-sim: serves the printer simulator on a Unix socket until stopped.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "sim/printer/sim_printer.h"

namespace {

// Only the signal handler sets this and main's loop polls it; the sig_atomic_t type makes the
// write from a handler well defined.
volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

void Usage(FILE* out) {
    std::fputs(
        "Usage: tq482-printer-sim --socket PATH [--record FILE] [--script RULES] [--transcript FILE] [options]\n"
        "Simulates the TQ482 printer interface on a Unix socket until interrupted\n"
        "(Ctrl-C, SIGTERM). Print to it with DEVICE_URI=tq482://sim/PATH.\n"
        "\n"
        "  --socket PATH          socket to serve (replaced if it exists)\n"
        "  --record FILE          write every byte the printer takes to FILE\n"
        "  --transcript FILE      write what the printer saw (jobs, pages, records,\n"
        "                         states, stream errors) to FILE, one line each\n"
        "  --script RULES         device states keyed to the stream, rules separated\n"
        "                         by ';':  EVENT N: CODE [until ACTION]\n"
        "                         EVENT job, page-setup, page, job-end (the N-th one);\n"
        "                         CODE the five-digit status then reported;\n"
        "                         ACTION refill, continue, close-cover, clear-jam\n"
        "                         e.g. 'page-setup 1: 41000 until refill; page 2: 10023'\n"
        "  --script-file FILE     the same rules from a file, one per line (# comments)\n"
        "  --serial TEXT          the device's serial number (default TQ482SIM0001)\n"
        "  --index N              device index the printer appears at (default 0)\n"
        "  --help                 this text\n"
        "\n"
        "While it runs, `tq482-simctl PATH VERB` plays the user: refill, continue,\n"
        "close-cover, clear-jam, state CODE, unplug, replug, stall [N], release,\n"
        "short-write BYTES [N], zero-write [N], status, help.\n",
        out);
}

}  // namespace

int main(int argc, char** argv) {
    tq482::sim::PrinterConfig config;
    std::string socketPath, script;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the option's value from the next argument and moves i past it. A missing value
        // ends the program with status 2, the exit code used for every usage error.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "tq482-printer-sim: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        // Exits 0 at once, so options after it are never checked.
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--socket") {
            socketPath = value();
        } else if (a == "--record") {
            config.recordPath = value();
        } else if (a == "--transcript") {
            config.transcriptPath = value();
        } else if (a == "--script") {
            // Every --script and --script-file adds its text followed by a newline, so they
            // combine into one script that is parsed once after all options are read.
            script += value() + "\n";
        } else if (a == "--script-file") {
            std::string path = value();
            std::ifstream in(path);
            // A script file that cannot be read exits 1, unlike the usage errors, which exit 2.
            if (!in) {
                std::fprintf(stderr, "tq482-printer-sim: %s: cannot read the script\n", path.c_str());
                return 1;
            }
            std::stringstream ss;
            ss << in.rdbuf();
            script += ss.str() + "\n";
        } else if (a == "--serial") {
            config.serial = value();
        } else if (a == "--index") {
            // atoi yields 0 for text that is not a number, and 0 passes the range check below.
            config.index = std::atoi(value().c_str());
            if (config.index < 0 || config.index > 126) {
                std::fprintf(stderr, "tq482-printer-sim: --index must be 0..126\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "tq482-printer-sim: unknown option %s (see --help)\n", a.c_str());
            return 2;
        }
    }
    if (socketPath.empty()) {
        std::fprintf(stderr, "tq482-printer-sim: --socket PATH is required (see --help)\n");
        return 2;
    }
    std::string error;
    // Parsed only after every option is read, so a bad rule exits 2 before any file or socket is
    // opened.
    if (!tq482::sim::ParseScript(script, config.script, error)) {
        std::fprintf(stderr, "tq482-printer-sim: %s\n", error.c_str());
        return 2;
    }

    tq482::sim::SimPrinter printer(std::move(config));
    // ok() is false when the record file or transcript file could not be opened.
    if (!printer.ok()) {
        std::fprintf(stderr, "tq482-printer-sim: %s\n", printer.error().c_str());
        return 1;
    }
    // Before the socket exists: a stop request that comes as soon as a client
    // can connect still ends the program normally.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    tq482::sim::DeviceServer server(printer, socketPath);
    // A socket path the server cannot take exits 1 with the server's error.
    if (!server.ok()) {
        std::fprintf(stderr, "tq482-printer-sim: cannot serve %s\n", server.error().c_str());
        return 1;
    }
    // From here the main thread only polls the stop flag every 50 ms while the server works apart
    // from it; the counts are read once a signal has stopped the loop.
    std::fprintf(stderr, "tq482-printer-sim: serving on %s\n", socketPath.c_str());
    while (!gStop) ::usleep(50 * 1000);
    std::fprintf(stderr, "tq482-printer-sim: stopped (%u pages, %u stream errors)\n", printer.Pages(),
                 printer.StreamErrors());
    return 0;
}
