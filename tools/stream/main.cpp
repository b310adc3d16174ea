// tq482-stream: looks inside a printer data stream.
//   tq482-stream dump IN.prn [DIR]
// prints the job header, one line per sheet and the job end; with DIR every
// sheet is also decoded and written as DIR/sheet-NNNN.pbm, and its black
// pixel count checked against the trailer.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "tools/stream/sheet_decode.h"
#include "tools/stream/stream_parse.h"

namespace fs = std::filesystem;
using namespace tq482::stream;

namespace {

constexpr char kUsage[] =
    "Usage: tq482-stream dump IN.prn [DIR]\n"
    "Checks a TQ482 printer data stream (as tq482-print writes it) record by\n"
    "record and prints the job header, one line per sheet (size, copies, sheet\n"
    "number, compression, black pixel count, whether the image checksum holds)\n"
    "and the job end. IN.prn may be - for standard input.\n"
    "With DIR, each sheet is decoded and written as DIR/sheet-0001.pbm, ...\n"
    "(1 = black, as the printer prints it) and its black pixel count checked.\n"
    "\n"
    "Exit status: 0 the stream is sound, 1 it is malformed (the message names\n"
    "the byte offset) or a sheet does not decode, 2 bad command line.\n";

// Returns 2, so each command-line error can return its result directly as the exit status.
int Usage(const std::string& why) {
    std::fprintf(stderr, "tq482-stream: %s\nTry tq482-stream --help.\n", why.c_str());
    return 2;
}

// Shows the byte in hex and names the bits it knows. For example 0x82 gives "0x82 (text watermark,
// N-up)" and 0x00 gives just "0x00"; substr(2) drops the ", " before the first name.
std::string Flags(uint8_t f) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", f);
    std::string s = hex;
    std::string names;
    if (f & 0x80) names += ", text watermark";
    if (f & 0x01) names += ", image watermark";
    if (f & 0x02) names += ", N-up";
    return names.empty() ? s : s + " (" + names.substr(2) + ")";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.empty()) return Usage("no command given");
    if (args[0] != "dump") return Usage("unknown command '" + args[0] + "'");
    if (args.size() < 2 || args.size() > 3) return Usage("dump takes IN.prn and an optional DIR");
    const std::string input = args[1];
    fs::path dir;
    // The folder, with any parents, is made before the input is opened. An existing folder is
    // accepted, and a path that is an existing file fails the is_directory test.
    if (args.size() == 3) {
        dir = args[2];
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec || !fs::is_directory(dir)) {
            std::fprintf(stderr, "tq482-stream: cannot make the folder %s: %s\n", dir.c_str(),
                         ec ? ec.message().c_str() : "not a folder");
            return 1;
        }
    }

    std::ifstream file;
    std::istream* in = &std::cin;
    if (input != "-") {
        file.open(input, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "tq482-stream: %s: %s\n", input.c_str(), std::strerror(errno));
            return 1;
        }
        in = &file;
    }

    // Prints the job header once: before the first sheet line, or after the stream ends when the
    // job has no sheets. The lambda is made before the parser exists, so it reads the header
    // through reader, which is set just after the parser is built.
    bool headerShown = false;
    Parser* reader = nullptr;
    auto showHeader = [&] {
        if (headerShown) return;
        const JobHeader& h = reader->Header();
        std::printf("job header: flags %s, toner saving %s, density %u\n", Flags(h.flags).c_str(),
                    h.tonerSave ? "on" : "off", h.density);
        headerShown = true;
    };
    uint32_t wrongChecksums = 0;
    // Runs inside Feed for each complete sheet. Returning false with error set makes the parser
    // fail with that reason, prefixed by the sheet number. Without DIR it only describes the
    // sheet; with DIR it also decodes the sheet, compares its black count with the trailer and
    // writes the PBM. A wrong checksum is only counted here, so later sheets are still shown.
    Parser parser([&](const Sheet& s, std::string& error) {
        showHeader();
        std::string line = DescribeSheet(s);
        if (!s.checksumOk) ++wrongChecksums;
        if (!dir.empty()) {
            std::vector<uint8_t> bits;
            if (!DecodeSheet(s, bits, error)) return false;
            const uint64_t black = CountBlack(bits);
            if (black != s.blackDots) {
                error = "black pixel count is " + std::to_string(s.blackDots) + " in the trailer, " +
                        std::to_string(black) + " in the image";
                return false;
            }
            char name[32];
            // Zero-padded to four digits, so sheet 7 becomes sheet-0007.pbm.
            std::snprintf(name, sizeof name, "sheet-%04u.pbm", s.index);
            if (!SaveSheetPbm(dir / name, s, bits, error)) return false;
            line += ", black count OK, written to " + (dir / name).string();
        }
        std::printf("%s\n", line.c_str());
        return true;
    });

    reader = &parser;
    // Reads 1 MiB at a time. The parser keeps partial records between calls, so a chunk may end
    // anywhere. The last short read sets eof but still delivers bytes, which is why gcount decides
    // the loop and not the stream state.
    std::vector<char> chunk(1 << 20);
    bool ok = true;
    while (ok && *in) {
        in->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto n = static_cast<size_t>(in->gcount());
        if (n == 0) break;
        ok = parser.Feed(reinterpret_cast<const uint8_t*>(chunk.data()), n);
    }
    // A read error is reported only when the parser has not already failed.
    if (ok && in->bad()) {
        std::fprintf(stderr, "tq482-stream: %s: read error\n", input.c_str());
        return 1;
    }
    // Finish rejects a stream that stops before the job end. stdout is flushed first so the sheet
    // lines already printed come before the error.
    if (!ok || !parser.Finish()) {
        std::fflush(stdout);
        std::fprintf(stderr, "tq482-stream: %s: %s\n", input.c_str(), parser.Error().c_str());
        return 1;
    }
    // Needed for a job without sheets, where the callback never ran.
    showHeader();
    std::printf("job end: %u sheet(s)\n", parser.Sheets());
    if (parser.OrphanSetups())
        std::printf("note: %u page-setup block(s) without a sheet (pages dropped by the driver)\n",
                    parser.OrphanSetups());
    // A wrong checksum makes the exit status 1 even though the stream parsed to its end and every
    // line was printed.
    if (wrongChecksums) {
        std::fflush(stdout);
        std::fprintf(stderr, "tq482-stream: %s: %u sheet(s) with a wrong image checksum\n", input.c_str(),
                     wrongChecksums);
        return 1;
    }
    return 0;
}
