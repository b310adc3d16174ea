// cobalt-scan: scans with the scanner driver library, through its exported
// functions only (loaded at run time, bound by name).
#include <atomic>
#include <chrono>
#include <csignal>
#include <pthread.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/pnm/pnm.h"
#include "scanner/binding/cobalt_binding.h"
#include "tools/cobalt-scan/status_text.h"

namespace {

namespace pnm = tq482::pnm;
using tq482::scanner::CobaltLibrary;

// Set by the signal thread and read by the main thread between blocks, before each step that
// waits, and in the lamp-wait callback.
std::atomic<bool> gCancel{false};
// Becomes true only after StartScan succeeds, and false again before StopScan, so the signal
// thread calls DoCancel only on a scan that has started.
std::atomic<bool> gScanning{false};  // between StartScan and StopScan

// Ctrl-C and SIGTERM go to a thread of their own, which cancels a running
// scan at once: the main thread may be waiting inside ReadScan for a device
// that does not answer. The main thread notices the flag between blocks and
// before every step that waits.
void WatchForCancel(const CobaltLibrary& c) {
    // Blocking the signals here leaves them pending for sigwait instead of letting their default
    // action end the process. Threads started before this call keep their own mask.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);  // every thread started from now on inherits it
    // c is captured by reference, so the CobaltLibrary passed in must outlive this detached
    // thread. In main it lives until main returns.
    std::thread([set, &c] {
        int sig = 0;
        // Each Ctrl-C or SIGTERM sets the flag again. DoCancel is called only while a scan is
        // between StartScan and StopScan.
        while (sigwait(&set, &sig) == 0) {
            gCancel = true;
            if (gScanning) c.DoCancel();
        }
    }).detach();
}

void Usage(FILE* out) {
    std::fputs(
        "Usage: cobalt-scan [options] -o OUT.pnm\n"
        "Scans one page from the flatbed, or every page in the document feeder.\n"
        "\n"
        "  --source flatbed|feeder   where the paper is (default flatbed); feeder scans\n"
        "                            write OUT-1.pnm, OUT-2.pnm, ... one per page\n"
        "  --mode lineart|halftone|gray|color   (default gray); writes P4, P4, P5, P6\n"
        "  --halftone dither|diffusion   halftone by ordered dither (default) or by\n"
        "                            error diffusion\n"
        "  --no-calibrate            skip the sensor calibration (dark and white\n"
        "                            shading) that runs before the first page\n"
        "  --resolution DPI          dots per inch, 50..1200 (default 300)\n"
        "  --area L,T,W,H            scan area in 1/300 inch (default the whole glass)\n"
        "  --library PATH            the driver library (default libcobalt.so)\n"
        "  -o, --output OUT.pnm      output file\n"
        "  --help                    this text\n"
        "\n"
        "The device is the one TQ482_DEVICE names (sim:/path/to/socket for the\n"
        "simulator), else the scanner on USB. Progress goes to stderr.\n"
        "Exit status: 0 done, 1 scanner or file error, 2 bad usage, 3 cancelled.\n",
        out);
}

// mode and format are always set together by --mode. The default pair is gray, written as P5.
struct Options {
    bool feeder = false;
    uint8_t mode = 2;
    uint8_t halftonePattern = 1;  // below 2: ordered dither; else error diffusion
    bool calibrate = true;
    pnm::Format format = pnm::Format::Grey;
    uint16_t resolution = 300;
    bool haveArea = false;
    uint16_t area[4] = {};
    std::string library = "libcobalt.so";
    std::string output;
};

// 3 is the documented exit status for a cancelled run.
int Cancelled() {
    std::fprintf(stderr, "\ncobalt-scan: cancelled\n");
    return 3;
}

// Reads the driver's status right after the failed call and turns it into a sentence. Always
// returns exit status 1.
int Fail(const CobaltLibrary& c, const char* what) {
    const uint8_t s = c.Status();
    std::fprintf(stderr, "\ncobalt-scan: %s: %s\n", what, tq482::tools::ScannerStatusText(s).c_str());
    return 1;
}

// A bad value or an unknown option returns false. --help exits with 0, and an option without its
// value exits with 2.
bool ParseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument and moves i past it, so the outer loop does not read it as an
        // option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "cobalt-scan: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            std::exit(0);
        } else if (a == "--source") {
            std::string v = value();
            if (v != "flatbed" && v != "feeder") return false;
            o.feeder = v == "feeder";
        } else if (a == "--mode") {
            std::string v = value();
            if (v == "lineart") o.mode = 0, o.format = pnm::Format::Bitmap;
            else if (v == "halftone") o.mode = 1, o.format = pnm::Format::Bitmap;
            else if (v == "gray" || v == "grey") o.mode = 2, o.format = pnm::Format::Grey;
            else if (v == "color" || v == "colour") o.mode = 4, o.format = pnm::Format::Colour;
            else return false;
        } else if (a == "--halftone") {
            std::string v = value();
            if (v == "dither") o.halftonePattern = 1;
            else if (v == "diffusion") o.halftonePattern = 2;
            else return false;
        } else if (a == "--calibrate") {  // the default; kept for old scripts
            o.calibrate = true;
        } else if (a == "--no-calibrate") {
            o.calibrate = false;
        } else if (a == "--resolution") {
            // A value that is not a number parses as 0 and is rejected by the 50..1200 range
            // check.
            long r = std::strtol(value().c_str(), nullptr, 10);
            if (r < 50 || r > 1200) return false;
            o.resolution = static_cast<uint16_t>(r);
        } else if (a == "--area") {
            unsigned v[4];
            char tail;
            // The trailing %c makes input with extra characters, such as "1,2,3,4x", return 5
            // instead of 4. Fewer than four numbers return less than 4. Both cases are rejected.
            if (std::sscanf(value().c_str(), "%u,%u,%u,%u%c", &v[0], &v[1], &v[2], &v[3], &tail) != 4) return false;
            for (int k = 0; k < 4; ++k) {
                // Capping each value at 20000 keeps it within uint16_t before the cast.
                if (v[k] > 20000) return false;
                o.area[k] = static_cast<uint16_t>(v[k]);
            }
            // A zero width or length would give an empty image, so it is refused here.
            if (o.area[2] == 0 || o.area[3] == 0) return false;
            o.haveArea = true;
        } else if (a == "--library") {
            o.library = value();
        } else if (a == "-o" || a == "--output") {
            o.output = value();
        } else {
            std::fprintf(stderr, "cobalt-scan: unknown option %s\n", a.c_str());
            return false;
        }
    }
    // Parsing succeeds only when an output path was given.
    return !o.output.empty();
}

// Example: "scan.pnm" with page 2 gives "scan-2.pnm". A dot before the last slash is not an
// extension, so "a.d/out" gives "a.d/out-2.pnm".
std::string PagePath(const std::string& out, int page) {
    const auto dot = out.rfind('.');
    const auto slash = out.rfind('/');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = hasExt ? out.substr(0, dot) : out;
    return stem + "-" + std::to_string(page) + (hasExt ? out.substr(dot) : ".pnm");
}

// Scans one page into path. Returns 0, 1 (error, reported) or 3 (cancelled).
int ScanPage(const CobaltLibrary& c, const Options& o, const ScannerAbility& ab, const std::string& path, int page) {
    // Without --area the request covers the flatbed's full width, and the feeder's or the
    // flatbed's maximum length depending on the source.
    tq482::scanner::ScanRequest r;
    r.left = o.haveArea ? o.area[0] : 0;
    r.top = o.haveArea ? o.area[1] : 0;
    r.width = o.haveArea ? o.area[2] : ab.FlatbedMaxWidth;
    r.length = o.haveArea ? o.area[3] : (o.feeder ? ab.ADFMaxLength : ab.FlatbedMaxLength);
    r.resolution = o.resolution;
    r.imageMode = o.mode;
    r.halftonePattern = o.halftonePattern;
    r.feeder = o.feeder;
    const tq482::scanner::ScanImageSize size = tq482::scanner::ImageSizeFor(r);
    const uint32_t pixels = size.pixels, lines = size.lines;
    // The image must be 1..65535 pixels wide and 1..65535 lines long. Otherwise the page is
    // refused before the device is touched.
    if (pixels == 0 || lines == 0 || pixels > 0xFFFF || lines > 0xFFFF) {
        std::fprintf(stderr, "cobalt-scan: the scan area is too small or too large\n");
        return 1;
    }
    ScanParameter p = tq482::scanner::MakeScanParameter(r);

    // The lamp may need to warm up: the driver asks to be called again.
    const uint8_t set = tq482::scanner::SetParameterWaitingForLamp(
        c, p,
        [] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            return !gCancel;
        },
        [] { std::fprintf(stderr, "cobalt-scan: waiting for the lamp to warm up\n"); });
    // ScannerStatusText gives 159 as "cancelled", so this is reported as a cancel and not as an
    // error.
    if (set == 159) return Cancelled();
    if (set != 0) {
        std::fprintf(stderr, "cobalt-scan: setting the scan parameters failed: %s\n",
                     tq482::tools::ScannerStatusText(set).c_str());
        return 1;
    }
    // Calibrate once per run, with the parameters of the first page.
    if (o.calibrate && page == 1) {
        std::fprintf(stderr, "cobalt-scan: calibrating\n");
        if (!c.DoCalibration(0, 0, 0)) return Fail(c, "calibration failed");
    }
    tq482::scanner::SendIdentityGamma(c);
    // gScanning is still false here, so the signal thread has not cancelled anything. The flag
    // must be checked by hand before starting.
    if (gCancel) return Cancelled();
    if (!c.StartScan()) return Fail(c, "starting the scan failed");
    gScanning = true;

    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "cobalt-scan: %s: %s\n", path.c_str(), std::strerror(errno));
        // The started scan is cancelled and stopped so the device is not left mid-scan. No output
        // file exists to remove.
        c.DoCancel();
        gScanning = false;
        c.StopScan();
        return 1;
    }
    const std::string header = pnm::Header(o.format, static_cast<int>(pixels), static_cast<int>(lines));
    std::fwrite(header.data(), 1, header.size(), f);
    const uint32_t lineBytes = size.lineBytes;
    constexpr uint32_t kBlock = 64;
    // Holds 64 lines. For example, with 2550 bytes per line that is 163200 bytes.
    std::vector<uint8_t> buf(size_t{lineBytes} * kBlock);
    int result = 0;
    int lastPercent = -1;
    for (uint32_t done = 0; done < lines;) {
        // The last block may be shorter. For example, 100 lines read as 64 and then 36.
        const uint32_t n = std::min(kBlock, lines - done);
        // Cancel is checked before each block, so a cancel between reads stops the scan without
        // another ReadScan.
        if (gCancel || !c.ReadScan(0, buf.data(), n * lineBytes)) {
            // A cancel ends the read that was waiting: that is no read error.
            result = gCancel ? Cancelled() : Fail(c, "reading the image failed");
            c.DoCancel();
            break;
        }
        if (std::fwrite(buf.data(), 1, size_t{n} * lineBytes, f) != size_t{n} * lineBytes) {
            std::fprintf(stderr, "\ncobalt-scan: %s: write failed\n", path.c_str());
            c.DoCancel();
            result = 1;
            break;
        }
        done += n;
        // Example: 64 of 100 lines done gives 64%. The line is rewritten only when the whole
        // percentage changes.
        const int percent = static_cast<int>(uint64_t{done} * 100 / lines);
        if (percent != lastPercent) {
            std::fprintf(stderr, "\rcobalt-scan: page %d: %3d%%", page, percent);
            lastPercent = percent;
        }
    }
    // Error paths start their message with a newline of their own, so only success ends the
    // progress line here.
    if (result == 0) std::fprintf(stderr, "\n");
    // Cleared before StopScan, so a late signal no longer calls DoCancel on a scan being stopped.
    gScanning = false;
    const bool stopped = c.StopScan();
    // A failing fclose becomes the result only when nothing failed earlier, so the first error is
    // the one reported.
    if (std::fclose(f) != 0 && result == 0) {
        std::fprintf(stderr, "cobalt-scan: %s: write failed\n", path.c_str());
        result = 1;
    }
    // A StopScan failure is reported only when the page itself succeeded.
    if (result == 0 && !stopped) result = Fail(c, "ending the scan failed");
    // Any failure or cancel deletes the partly written file.
    if (result != 0) std::remove(path.c_str());
    return result;
}

}  // namespace

// Steps run in order: parse arguments, load the library, start the cancel watcher, initialise the
// driver and scanner, read the abilities, then scan. The exit status is 0, 1, 2 or 3.
int main(int argc, char** argv) {
    Options o;
    if (!ParseArgs(argc, argv, o)) {
        std::fprintf(stderr, "cobalt-scan: bad arguments\n");
        Usage(stderr);
        return 2;
    }
    CobaltLibrary c;
    std::string error;
    if (!c.Load(o.library, error)) {
        std::fprintf(stderr, "cobalt-scan: cannot load the scanner driver %s: %s\n", o.library.c_str(), error.c_str());
        return 1;
    }
    // Started after Load, so the signal thread can call DoCancel on a loaded library.
    WatchForCancel(c);

    if (!c.InitializeDriver()) return Fail(c, "no scanner found");
    int result = 0;
    ScannerAbility ab{};
    ScannerAbilityEx abEx{};
    if (!c.InitializeScanner()) {
        result = Fail(c, "the scanner does not answer");
    } else if (!c.GetScannerAbility(&ab) || (ab.HasExtendAbility && !c.GetScannerAbilityEx(&abEx))) {
        result = Fail(c, "reading the scanner's abilities failed");
    } else if (!o.feeder) {
        result = ScanPage(c, o, ab, o.output, 1);
        if (result == 0) std::fprintf(stderr, "cobalt-scan: wrote %s\n", o.output.c_str());
    } else {
        // Checks for cancel and then for paper before each page, and numbers pages from 1. An
        // empty feeder on the first check is an error; later, it ends the run normally.
        int page = 0;
        for (;;) {
            if (gCancel) {
                result = Cancelled();
                break;
            }
            uint8_t paper = 0;
            if (!c.GetADFStatus(&paper)) {
                result = Fail(c, "checking the document feeder failed");
                break;
            }
            if (!paper) {
                if (page == 0) {
                    std::fprintf(stderr, "cobalt-scan: the document feeder is empty\n");
                    result = 1;
                }
                break;
            }
            const std::string path = PagePath(o.output, ++page);
            result = ScanPage(c, o, ab, path, page);
            if (result != 0) break;
            std::fprintf(stderr, "cobalt-scan: wrote %s\n", path.c_str());
        }
    }
    // Reached on every path after InitializeDriver succeeds, including failures and cancels.
    c.TerminateDriver();
    return result;
}
