// tq482-sim: serves the scanner simulator on a Unix socket until stopped.
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include "sim/scanner/fault_spec.h"
#include "sim/scanner/sim_scanner.h"
#include "sim/scanner/sim_server.h"
#include "sim/scanner/sim_verbs.h"

namespace {

// Written only by OnSignal. The main loop polls it, so the handler does no work that is unsafe
// inside a signal.
volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

void Usage(FILE* out) {
    std::fputs(
        "Usage: tq482-sim --socket PATH [--glass IMAGE.pnm] [--feeder PAGE.pnm ...] [options]\n"
        "Simulates the TQ482 scanner on a Unix socket until interrupted (Ctrl-C, SIGTERM).\n"
        "Point the driver at it with TQ482_DEVICE=sim:PATH.\n"
        "\n"
        "  --socket PATH          socket to serve (replaced if it exists)\n"
        "  --glass IMAGE.pnm      paper on the flatbed (P4/P5/P6); default a white page\n"
        "  --feeder PAGE.pnm      a page in the document feeder; repeat for more pages, first on top\n"
        "  --dpi N                resolution of the paper images (default 300)\n"
        "  --vid HEX, --pid HEX   USB identity (default 2e5a:4820)\n"
        "  --index N              device index the scanner appears at (default 0)\n"
        "  --other N:VID:PID      another (unsupported) device at index N; repeatable\n"
        "  --ideal-sensor         the sensor reads the paper exactly (no column\n"
        "                         non-uniformity or noise, calibration not needed)\n"
        "  --lamp-off             start with the lamp off\n"
        "  --warm-up MS           lamp warm-up time in milliseconds (default 3000)\n"
        "  --transparency-unit    a transparency unit is attached\n"
        "  --state FILE           keep NVRAM, flash areas and panel in FILE: loaded at\n"
        "                         start when it exists, saved after every change\n"
        "  --phonebook IMAGE      preload flash area 1 with a phone book: a 32768-byte\n"
        "                         image or a container file (.epf)\n"
        "  --fault KIND[:FIELD=N,...]  inject a fault; repeatable. KIND: check, status,\n"
        "                         short-data, zero-data, io-command, io-data, io-status,\n"
        "                         short-write, stall, unplug; FIELDs: op, type (the\n"
        "                         command byte and data type to match), nth (0 = every\n"
        "                         time), sense=KEY/ASC/ASCQ, status, bytes, ms (stall;\n"
        "                         0 = until the next command). Example, a paper jam on\n"
        "                         the second image read: check:op=0x28,type=0,nth=2,sense=3/0x80/1\n"
        "  --fault OP:TYPE:NTH:KIND[:FIELD=N,...]  the same, positionally (OP, TYPE: * for\n"
        "                         any): 0x28:0:2:check:sense=3/0x80/1\n"
        "  --transcript FILE      write every command to FILE as it arrives (command block,\n"
        "                         data-out length, status byte)\n"
        "  --help                 this text\n"
        "\n"
        "Control verbs (tq482-simctl PATH VERB ...; `help` lists them): press BUTTON\n"
        "(scan, scan:N, cancel, checksum, applist), report, panel, nvram, firmware,\n"
        "accept-firmware, transcript, status, unplug, replug [INDEX], stall MS,\n"
        "fault SPEC (as --fault), clear (drops the faults, ends a stall).\n",
        out);
}

// With base 16, strtoul also accepts a "0x" prefix, so "2e5a" and "0x2e5a" both give 0x2E5A. The
// value is refused if it is empty, has trailing characters, or is above 0xFFFF.
bool ParseHex16(const char* s, uint16_t& v) {
    char* end = nullptr;
    unsigned long n = std::strtoul(s, &end, 16);
    if (!*s || *end || n > 0xFFFF) return false;
    v = static_cast<uint16_t>(n);
    return true;
}

// The trailing %c makes sscanf return 4 when anything follows PID, so a count of exactly 3 means
// the text was N:VID:PID and nothing more. Example: "3:46d:c52b" gives index 3, vendor 0x046D,
// product 0xC52B. The index limit of 126 matches --index.
bool ParseOther(const char* s, std::pair<int, tq482::platform::usb::DeviceDescriptor>& out) {
    unsigned idx = 0, vid = 0, pid = 0;
    char tail = 0;
    if (std::sscanf(s, "%u:%x:%x%c", &idx, &vid, &pid, &tail) != 3 || idx > 126 || vid > 0xFFFF || pid > 0xFFFF)
        return false;
    out = {static_cast<int>(idx), {static_cast<uint16_t>(vid), static_cast<uint16_t>(pid), 0x0100, 0x0409}};
    return true;
}

}  // namespace

// Exit codes: 0 for --help or a signalled stop, 2 for command-line mistakes, and 1 for files or a
// socket that cannot be used.
int main(int argc, char** argv) {
    tq482::sim::SimConfig config;
    std::vector<tq482::sim::Fault> faults;
    std::string socketPath;
    std::string error;
    std::string stateFile, phoneBookFile, transcriptFile;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Consumes the next argument as the option's value, or ends the program with code 2 when
        // the option is last.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "tq482-sim: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--socket") {
            socketPath = value();
        } else if (a == "--glass" || a == "--feeder") {
            tq482::sim::SimImage img;
            if (!tq482::pnm::Load(value(), img, error)) {
                std::fprintf(stderr, "tq482-sim: %s\n", error.c_str());
                return 1;
            }
            if (a == "--glass")
                config.glass = std::move(img);
            else
                config.feeder.push_back(std::move(img));
        } else if (a == "--vid" || a == "--pid") {
            // The reference lets --vid and --pid share one parsing path that writes straight into
            // the right config field.
            uint16_t& field = a == "--vid" ? config.vendorId : config.productId;
            const char* v = value();
            if (!ParseHex16(v, field)) {
                std::fprintf(stderr, "tq482-sim: %s: not a hexadecimal 16-bit id: %s\n", a.c_str(), v);
                return 2;
            }
        } else if (a == "--index") {
            config.index = std::atoi(value());
            if (config.index < 0 || config.index > 126) {
                std::fprintf(stderr, "tq482-sim: --index must be 0..126\n");
                return 2;
            }
        } else if (a == "--other") {
            std::pair<int, tq482::platform::usb::DeviceDescriptor> other;
            const char* v = value();
            if (!ParseOther(v, other)) {
                std::fprintf(stderr, "tq482-sim: --other expects N:VID:PID (hex ids), got %s\n", v);
                return 2;
            }
            config.others.push_back(other);
        } else if (a == "--dpi") {
            // Text that is not a number reads as 0 and is rejected by the 50..2400 range check.
            config.paperDpi = static_cast<uint32_t>(std::strtoul(value(), nullptr, 10));
            if (config.paperDpi < 50 || config.paperDpi > 2400) {
                std::fprintf(stderr, "tq482-sim: --dpi must be 50..2400\n");
                return 2;
            }
        } else if (a == "--ideal-sensor") {
            config.sensor.ideal = true;
        } else if (a == "--transparency-unit") {
            config.transparencyUnit = true;
        } else if (a == "--state") {
            stateFile = value();
        } else if (a == "--phonebook") {
            phoneBookFile = value();
        } else if (a == "--lamp-off") {
            config.lampOn = false;
        } else if (a == "--warm-up") {
            config.lampWarmUpMs = static_cast<uint32_t>(std::strtoul(value(), nullptr, 10));
        } else if (a == "--transcript") {
            transcriptFile = value();
        } else if (a == "--fault") {
            // Faults are collected first and added only after the scanner exists, because the
            // scanner is built from the finished config.
            tq482::sim::Fault f;
            if (!tq482::sim::ParseFault(value(), f, error)) {
                std::fprintf(stderr, "tq482-sim: --fault: %s (see --help)\n", error.c_str());
                return 2;
            }
            faults.push_back(f);
        } else {
            std::fprintf(stderr, "tq482-sim: unknown option %s (see --help)\n", a.c_str());
            return 2;
        }
    }
    if (socketPath.empty()) {
        std::fprintf(stderr, "tq482-sim: --socket PATH is required (see --help)\n");
        return 2;
    }

    // config is moved into the scanner and is not used after this.
    tq482::sim::SimScanner scanner(std::move(config));
    for (const tq482::sim::Fault& f : faults) scanner.AddFault(f);
    // The fclose deleter closes the transcript when main returns. Locals are destroyed in reverse
    // order: server, verbs, transcript, then scanner.
    std::unique_ptr<FILE, int (*)(FILE*)> transcript(nullptr, &std::fclose);
    if (!transcriptFile.empty()) {
        transcript.reset(std::fopen(transcriptFile.c_str(), "w"));
        if (!transcript) {
            std::fprintf(stderr, "tq482-sim: %s: %s\n", transcriptFile.c_str(), std::strerror(errno));
            return 1;
        }
        // Each record is flushed as it is written, so the file is up to date while the simulator
        // runs and when it is killed.
        scanner.SetTranscriptSink([f = transcript.get()](const tq482::sim::CommandRecord& r) {
            std::fprintf(f, "%s\n", tq482::sim::TranscriptLine(r).c_str());
            std::fflush(f);
        });
    }
    // UseStateFile runs before the phone book is loaded, so a --phonebook file is applied after
    // the state file has been read.
    if (!stateFile.empty() && !scanner.UseStateFile(stateFile, error)) {
        std::fprintf(stderr, "tq482-sim: %s\n", error.c_str());
        return 1;
    }
    if (!phoneBookFile.empty()) {
        // Reads the whole file. If the file cannot be opened, failbit is set without eofbit and
        // the check below reports it. A complete read ends with eofbit set and is accepted. An
        // empty file passes here as zero bytes, and LoadPhoneBook then decides whether to accept
        // it.
        std::ifstream in(phoneBookFile, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "tq482-sim: %s: cannot be read\n", phoneBookFile.c_str());
            return 1;
        }
        if (!scanner.LoadPhoneBook(bytes, error)) {
            std::fprintf(stderr, "tq482-sim: %s: %s\n", phoneBookFile.c_str(), error.c_str());
            return 1;
        }
    }
    // Before the socket exists: a stop request that comes as soon as a client
    // can connect still ends the program normally.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // The control handler is set before ok() is checked, so the control verbs are in place once
    // the server is known to be serving.
    tq482::sim::SimServer server(scanner, socketPath);
    tq482::sim::ControlVerbs verbs("scanner simulator");
    tq482::sim::AddScannerVerbs(verbs, scanner);
    server.SetControlHandler(verbs.Handler());
    if (!server.ok()) {
        std::fprintf(stderr, "tq482-sim: cannot serve %s\n", server.error().c_str());
        return 1;
    }
    std::fprintf(stderr, "tq482-sim: serving on %s\n", socketPath.c_str());
    while (!gStop) ::usleep(50 * 1000);
    std::fprintf(stderr, "tq482-sim: stopped\n");
    // Returning from main, rather than calling exit, runs the destructors of the server,
    // transcript and scanner.
    return 0;
}
