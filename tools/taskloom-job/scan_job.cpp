// taskloom-job scan: one destination's scan job without a window.
#include "tools/taskloom-job/scan_job.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/scanjob/scan_job.h"
#include "app/texts/texts.h"
#include "tools/taskloom-job/console_ui.h"

namespace tq482::tools {
namespace {

namespace scan = tq482::app::scan;
namespace dest = tq482::app::dest;

// Reports what the hand-off starts.
class EchoLauncher : public dest::Launcher {
public:
    // Builds the whole command line only for the stderr report, then hands the start to the base
    // Launcher::Run; a failed start is reported here and its result is passed back unchanged to
    // the scan job.
    bool Run(const std::string& program, const std::vector<std::string>& args) override {
        std::string line = program;
        for (const auto& a : args) line += " " + a;
        std::fprintf(stderr, "taskloom-job: starting %s\n", line.c_str());
        const bool ok = dest::Launcher::Run(program, args);
        if (!ok) std::fprintf(stderr, "taskloom-job: cannot start %s\n", program.c_str());
        return ok;
    }
};

// A launcher that starts nothing (file destinations without --show).
class QuietLauncher : public dest::Launcher {
public:
    // Reports success without starting anything, so the job goes on as if the hand-off worked;
    // ScanJob picks it when show stays false.
    bool Run(const std::string&, const std::vector<std::string>&) override { return true; }
};

// Compares v with each name exactly and writes the zero-based position of the first match into
// out; on no match out is left untouched. Example: Pick("300", {"150", "300", "600"}, r) sets r to
// 1, so resolution holds the list position, not the dots per inch.
bool Pick(const std::string& v, std::initializer_list<const char*> names, int& out) {
    int i = 0;
    for (const char* n : names) {
        if (v == n) {
            out = i;
            return true;
        }
        ++i;
    }
    return false;
}

}  // namespace

// Goes to stdout; ScanJob also prints it before returning 2 on a bad --office, --source, --mode,
// --resolution or --format value.
void ScanUsage() {
    std::fputs(
        "Usage: taskloom-job scan --to DEST [options]\n"
        "Scans one page from the flatbed, or every page in the document feeder, and\n"
        "sends the pages where a Taskloom scan destination would.\n"
        "\n"
        "  --to pdf|tiff|jpeg|bmp   write the pages to files in the folder: one PDF for\n"
        "                           the whole job, or one file per page (line art\n"
        "                           as group 4 TIFF; JPEG line art as plain TIFF)\n"
        "  --to mail                files attached to a new message (xdg-email)\n"
        "  --to app                 files opened with --program, else the desktop's\n"
        "                           choice (xdg-open)\n"
        "  --format pdf|tiff|jpeg|bmp   file type for mail and app (default pdf for mail,\n"
        "                           jpeg for app)\n"
        "  --program PATH           the program of --to app\n"
        "  --office word|excel|powerpoint   --to app builds an HTML document of the pages\n"
        "                           that the office program opens\n"
        "  --source flatbed|feeder  the feeder is used whenever it holds paper;\n"
        "                           with feeder an empty feeder is an error\n"
        "  --mode lineart|gray|color   (default gray)\n"
        "  --resolution 150|300|600    dots per inch (default 150)\n"
        "  --size N                 scan size 0..10 (default 0, A4)\n"
        "  --brightness N, --contrast N   -10..10 (default 0)\n"
        "  -o DIR                   folder of the files (default the current folder)\n"
        "  --show                   show the folder or open the file when done (file\n"
        "                           destinations; mail and app always hand on)\n"
        "  --library PATH           the scanner driver library (default: the TWAIN\n"
        "                           key's DLLPATH, else libcobalt.so)\n"
        "\n"
        "Ctrl-C cancels; pages saved before are kept and handed on.\n"
        "Exit status: 0 done, 1 scanner or file error, 2 bad usage, 3 cancelled.\n",
        stdout);
}

// Options fill JobSettings and its Destination. --to then decides the destination index and file
// type, the folder is checked, and the job runs with a console UI. Each written file is printed on
// stdout, status messages go to stderr, and the exit code is 0, 1, 2 or 3 as the usage text lists.
int ScanJob(int argc, char** argv) {
    app::scanjob::JobSettings s;
    dest::Destination& d = s.destination;
    // The default folder is the current one; -o or --output replaces it.
    d.folder = ".";
    std::string to, format, library, program;
    int office = -1;
    bool show = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as this option's value; an option with nothing after it ends the
        // process with status 2 instead of returning.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "taskloom-job: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        // Accepts only a whole decimal number in lo..hi, because strtol must consume all of v; for
        // --size, "5x", "" and "11" all exit with 2.
        auto number = [&](int lo, int hi, int& out) {
            const std::string v = value();
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end || n < lo || n > hi) {
                std::fprintf(stderr, "taskloom-job: %s must be %d..%d\n", a.c_str(), lo, hi);
                std::exit(2);
            }
            out = static_cast<int>(n);
        };
        // Scratch target for --source, whose position is turned into a bool instead of being
        // stored.
        int dummy = 0;
        if (a == "--help") {
            ScanUsage();
            return 0;
        } else if (a == "--to") {
            to = value();
        } else if (a == "--format") {
            format = value();
        } else if (a == "--program") {
            program = value();
        } else if (a == "--office") {
            // The comma expression prints the usage and then returns 2.
            if (!Pick(value(), {"word", "excel", "powerpoint"}, office)) return ScanUsage(), 2;
        } else if (a == "--source") {
            if (!Pick(value(), {"flatbed", "feeder"}, dummy)) return ScanUsage(), 2;
            // Position 1 is "feeder"; "flatbed" leaves requireFeeder false.
            s.requireFeeder = dummy == 1;
        } else if (a == "--mode") {
            const std::string v = value();
            // "grey" and "colour" reach positions 1 and 2 through the second list, just as "gray"
            // and "color" do through the first.
            if (!Pick(v, {"lineart", "gray", "color"}, d.imageType) && !Pick(v, {"lineart", "grey", "colour"}, d.imageType))
                return ScanUsage(), 2;
        } else if (a == "--resolution") {
            if (!Pick(value(), {"150", "300", "600"}, s.resolution)) return ScanUsage(), 2;
        } else if (a == "--size") {
            number(0, 10, s.scanSize);
        } else if (a == "--brightness") {
            number(-10, 10, s.brightness);
        } else if (a == "--contrast") {
            number(-10, 10, s.contrast);
        } else if (a == "-o" || a == "--output") {
            d.folder = value();
        } else if (a == "--show") {
            show = true;
        } else if (a == "--library") {
            library = value();
        } else {
            std::fprintf(stderr, "taskloom-job: unknown scan option %s (see scan --help)\n", a.c_str());
            return 2;
        }
    }
    // The file type is stored as its position in pdf, bmp, tiff, jpeg; --to and --format both
    // write that same index into d.fileType.
    const auto fileType = [](const std::string& f, int& out) { return Pick(f, {"pdf", "bmp", "tiff", "jpeg"}, out); };
    // A file type named by --to picks the file destination, and --format is refused because --to
    // already gives the type.
    if (fileType(to, d.fileType)) {
        d.index = dest::kToFile;
        if (!format.empty()) return std::fputs("taskloom-job: --format is for --to mail and app\n", stderr), 2;
    } else if (to == "mail" || to == "app") {
        // Mail starts as PDF and app as JPEG; a known --format replaces the type, and an unknown
        // one is bad usage.
        d.index = to == "mail" ? dest::kEmail : 3;
        d.fileType = to == "mail" ? dest::kPdf : dest::kJpeg;
        if (!format.empty() && !fileType(format, d.fileType)) return ScanUsage(), 2;
        d.program = program;
        d.office = office;
        // Forcing show makes the job use EchoLauncher, so mail and app hand the files on even
        // without --show.
        show = true;
    } else {
        std::fprintf(stderr, "taskloom-job: scan needs --to pdf|tiff|jpeg|bmp|mail|app\n");
        return 2;
    }
    std::error_code ec;
    // Checked before the scanner is touched, so a bad -o fails with 1 and nothing is scanned.
    if (!std::filesystem::is_directory(d.folder, ec)) {
        std::fprintf(stderr, "taskloom-job: %s is not a folder\n", d.folder.c_str());
        return 1;
    }

    ConsoleUi ui;
    // Installed before the job runs so that Ctrl-C can cancel it; pages saved before that are
    // still listed below.
    ConsoleUi::CatchCancelSignals();
    EchoLauncher echo;
    QuietLauncher quiet;
    app::scan::ScannerLink link;
    // Without --library the link keeps its own default path.
    if (!library.empty()) link.SetLibraryPath(library);
    // The cast gives both branches of ?: the base type Launcher&, so the job gets one reference
    // either way.
    app::scanjob::ScanJob job(link, ui, show ? static_cast<dest::Launcher&>(echo) : quiet);
    const app::scanjob::JobResult r = job.Run(s);
    // The driver's load error is reported only when the job never connected.
    if (!r.connected && !link.loadError().empty())
        std::fprintf(stderr, "taskloom-job: the scanner driver: %s\n", link.loadError().c_str());
    // Written files are printed even after a cancel or failure, one per line, so a caller can
    // collect them from stdout.
    for (const auto& f : job.written()) std::printf("%s\n", f.c_str());
    if (r.cancelled) {
        std::fprintf(stderr, "taskloom-job: cancelled after %d page(s)\n", r.pagesSaved);
        return 3;
    }
    // A run that saved no page counts as failed even when nothing else went wrong.
    if (!r.connected || r.failed || r.pagesSaved == 0) return 1;
    std::fprintf(stderr, "taskloom-job: %d page(s) scanned\n", r.pagesSaved);
    return 0;
}

}  // namespace tq482::tools
