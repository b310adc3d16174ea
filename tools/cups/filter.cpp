// tq482-filter: the print system's filter for the TQ482 printers. It takes a
// PDF or PostScript document, or CUPS/PWG raster pages, with the job's
// options and the queue's PPD, and writes the printer data stream to
// standard output. The rendering is tq482-print's: the filter runs it with
// the options translated and reports its pages as PAGE: lines.
//
// Usage (as the print system calls it): tq482-filter JOB USER TITLE COPIES OPTIONS [FILE]
#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/module/module.h"
#include "tools/cups/filter_options.h"

// posix_spawn gets environ so tq482-print runs with the filter's whole environment, including any
// $TQ482_* and $TMPDIR the filter itself reads.
extern char** environ;
namespace fs = std::filesystem;

namespace {

// Process id of the running tq482-print. It is set only after a successful spawn and reset to 0
// once the child has been reaped. The signal handler reads it, hence the sig_atomic_t.
volatile sig_atomic_t gChild = 0;

// When the print system cancels the job, this passes SIGTERM on to tq482-print instead of ending
// the filter. The filter keeps running, so its read loop sees the pipe close and waitpid reports
// how the child ended.
void OnTerm(int) {
    if (gChild > 0) ::kill(gChild, SIGTERM);
}

// Writes an ERROR: line for the print system's log and returns the exit status 1, so callers in
// main can write return Fail(...).
int Fail(const std::string& message) {
    std::fprintf(stderr, "ERROR: %s\n", message.c_str());
    return 1;
}

// The tq482-print to run: $TQ482_PRINT, the installed one, or the build tree's.
std::string PrintProgram() {
    // A set but empty $TQ482_PRINT counts as unset.
    if (const char* p = std::getenv("TQ482_PRINT"); p && *p) return p;
    std::error_code ec;
    // The error_code overload keeps an unreadable path from throwing; such a path falls through to
    // the build tree's program.
    if (fs::exists(TQ482_INSTALLED_PRINT, ec)) return TQ482_INSTALLED_PRINT;
    return TQ482_BUILD_PRINT;
}

// The UI module of the printer model (libtq482aui.so / libtq482fui.so):
// TQ482_UI_DIR, the installed library folder, or the build tree.
tq482::platform::ModuleHandle LoadUiModule(char model) {
    const std::string name = std::string("libtq482") + model + "ui.so";
    std::vector<fs::path> dirs;
    if (const char* dir = std::getenv("TQ482_UI_DIR"); dir && *dir) dirs.emplace_back(dir);
    dirs.emplace_back(TQ482_INSTALLED_UI_DIR);
    dirs.emplace_back(TQ482_BUILD_UI_DIR);
    std::error_code ec;
    // The first folder holding the file wins. A file that exists but fails to load gives
    // LoadModule's result without trying the later folders.
    for (const fs::path& d : dirs)
        if (fs::exists(d / name, ec)) return tq482::platform::LoadModule((d / name).string());
    // No module anywhere: main then passes the options one by one.
    return nullptr;
}

// A folder for the job's files under $TMPDIR (the print system's per-job
// temporary folder), removed at the end.
struct Scratch {
    fs::path dir;
    bool Make() {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tq482-filter.XXXXXX";
        // mkdtemp fills in the XXXXXX of tmpl in place and creates the folder with owner-only
        // access. On failure dir stays empty, so the destructor removes nothing.
        if (!::mkdtemp(tmpl.data())) return false;
        dir = tmpl;
        return true;
    }
    // Runs on every return from main after Make, including the Fail paths, and deletes the copied
    // document, the PGM pages and the settings record. Errors while removing are ignored.
    ~Scratch() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

// Raster pages to PGM files, one per page (white 255, black 0).
bool RasterToPages(int fd, const fs::path& dir, std::vector<std::string>& pages, std::string& error) {
    // Reads each page header in turn, converts the page to an 8-bit PGM in dir and appends its
    // path to pages. It stops at the first unsupported page, short page or write error, with error
    // set.
    cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_READ);
    if (!ras) return (error = "the input is not CUPS or PWG raster"), false;
    cups_page_header2_t h;
    bool ok = true;
    while (ok && cupsRasterReadHeader2(ras, &h)) {
        const unsigned bpc = h.cupsBitsPerColor, bpp = h.cupsBitsPerPixel;
        // Accepted layouts are one colour at 1 or 8 bits, or chunked RGB at 8 bits per colour.
        // Anything else, such as 16-bit or planar data, ends the job.
        const bool gray = h.cupsNumColors == 1 && (bpc == 1 || bpc == 8) && bpp == bpc;
        const bool rgb = h.cupsNumColors == 3 && bpc == 8 && bpp == 24 && h.cupsColorOrder == CUPS_ORDER_CHUNKED;
        // The size caps come before the bytes-per-line test, so the short-circuit never computes
        // cupsWidth * bpp for widths above 20000. A line must hold width*bpp bits: 100 pixels need
        // 13 bytes at 1 bit and 300 at 24 bits.
        if ((!gray && !rgb) || h.cupsWidth == 0 || h.cupsHeight == 0 || h.cupsWidth > 20000 || h.cupsHeight > 20000 ||
            h.cupsBytesPerLine < (h.cupsWidth * bpp + 7) / 8) {
            error = "raster page " + std::to_string(pages.size() + 1) + ": " + std::to_string(h.cupsNumColors) +
                    " colours at " + std::to_string(bpp) + " bits per pixel is not supported (gray 1 or 8 bits, RGB 24)";
            ok = false;
            break;
        }
        // Black is 1 (or high) in the K colour space, 0 in the others.
        const bool inkHigh = h.cupsColorSpace == CUPS_CSPACE_K;
        // Pages are numbered from 1 by how many were already converted: page1.pgm, page2.pgm and
        // so on.
        const fs::path file = dir / ("page" + std::to_string(pages.size() + 1) + ".pgm");
        std::ofstream out(file, std::ios::binary);
        // Binary PGM header: P5, width, height and maximum value 255, followed by height rows of
        // width bytes each.
        out << "P5\n" << h.cupsWidth << ' ' << h.cupsHeight << "\n255\n";
        // line holds one raw row including any padding after the pixels; gray8 holds the converted
        // row.
        std::vector<unsigned char> line(h.cupsBytesPerLine), gray8(h.cupsWidth);
        for (unsigned y = 0; y < h.cupsHeight; ++y) {
            // A short read means the raster stream ended inside this page.
            if (cupsRasterReadPixels(ras, line.data(), h.cupsBytesPerLine) != h.cupsBytesPerLine) {
                error = "raster page " + std::to_string(pages.size() + 1) + " ends early";
                ok = false;
                break;
            }
            for (unsigned x = 0; x < h.cupsWidth; ++x) {
                unsigned v;
                // RGB becomes gray with per-mille weights 299/587/114, so pure red (255,0,0) gives
                // 76. A 1-bit row holds 8 pixels per byte, most significant first: x=10 is bit 5
                // of byte 1, and a set bit becomes 255.
                if (rgb) v = (line[3 * x] * 299u + line[3 * x + 1] * 587u + line[3 * x + 2] * 114u) / 1000u;
                else if (bpc == 1) v = (line[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
                else v = line[x];
                // In the K colour space a full value means ink, so the value is inverted: a set
                // 1-bit K pixel becomes 0, black.
                gray8[x] = static_cast<unsigned char>(inkHigh ? 255 - v : v);
            }
            out.write(reinterpret_cast<const char*>(gray8.data()), static_cast<std::streamsize>(gray8.size()));
        }
        // A failed write leaves the stream failed, so one check per page catches any row's error.
        if (!out) {
            error = "cannot write " + file.string();
            ok = false;
        }
        pages.push_back(file.string());
    }
    cupsRasterClose(ras);
    // An empty but valid stream is an error too, so the raster path does not run tq482-print
    // without pages.
    if (ok && pages.empty()) return (error = "the raster input has no pages"), false;
    return ok;
}

// Copies fd to file in 64 KiB reads. It is true only when read ended at end of file (0, not -1)
// and every write succeeded.
bool CopyToFile(int fd, const fs::path& file) {
    std::ofstream out(file, std::ios::binary);
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.write(buf, n);
    return n == 0 && static_cast<bool>(out);
}

bool IsRaster(const std::string& path) {
    // Bytes the file does not supply stay zero, so a short or unreadable file is taken as a
    // document unless its first bytes already match.
    char magic[4] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(magic, 4);
    // The raster stream's sync words, both byte orders and every version.
    return std::memcmp(magic, "RaS", 3) == 0 || std::memcmp(magic + 1, "SaR", 3) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("Usage: tq482-filter JOB USER TITLE COPIES OPTIONS [FILE]\n"
                    "The print system's filter for the TQ482 printers: a PDF or PostScript document\n"
                    "or CUPS/PWG raster pages (FILE, or standard input) become the printer data\n"
                    "stream on standard output. The queue's PPD comes from $PPD.\n");
        return 0;
    }
    // The print system passes five arguments, plus the file when the job does not arrive on
    // standard input.
    if (argc < 6 || argc > 7) return Fail("usage: tq482-filter JOB USER TITLE COPIES OPTIONS [FILE]");
    // Unbuffered, so each PAGE:, INFO:, DEBUG: and ERROR: line reaches the print system as soon as
    // it is written.
    setbuf(stderr, nullptr);

    FilterJob job;
    // atoi gives 0 for a non-number. FilterPrintArgs rejects copies outside 1 to kMaxCopies when
    // that path is taken.
    job.copies = std::atoi(argv[4]);
    cups_option_t* options = nullptr;
    const int count = cupsParseOptions(argv[5], 0, &options);
    // Job options go in first. The PPD loop below overwrites any keyword it also marks, so a PPD
    // option ends up holding its marked choice.
    for (int i = 0; i < count; ++i) job.options[options[i].name] = options[i].value;
    if (const char* ppdPath = std::getenv("PPD")) {
        ppd_file_t* ppd = ppdOpenFile(ppdPath);
        if (!ppd) return Fail(std::string("cannot read the PPD ") + ppdPath);
        ppdMarkDefaults(ppd);
        // cupsMarkOptions lays the job's options over the PPD defaults. The marked choice read
        // below is therefore the job's choice where it set one, and the default otherwise.
        cupsMarkOptions(ppd, count, options);
        // The generated PPDs name their models TQ482A and TQ482F. Any 'F' in the model name picks
        // model f; any other name, or no PPD, leaves 'a'.
        if (ppd->modelname && std::strchr(ppd->modelname, 'F')) job.model = 'f';
        for (int g = 0; g < ppd->num_groups; ++g) {
            for (int o = 0; o < ppd->groups[g].num_options; ++o) {
                ppd_option_t* option = &ppd->groups[g].options[o];
                if (ppd_choice_t* c = ppdFindMarkedChoice(ppd, option->keyword)) job.options[option->keyword] = c->choice;
            }
        }
        ppdClose(ppd);
    }
    // Freed only now because cupsMarkOptions reads these options.
    cupsFreeOptions(count, options);

    Scratch scratch;
    // Every later failure returns through Fail, after which Scratch removes the folder and its
    // files.
    if (!scratch.Make()) return Fail("cannot make a temporary folder");

    // The settings record comes from the model's UI module, as the settings
    // pages make it; without the module the options are passed one by one.
    std::vector<std::string> args;
    std::string error;
    // A unique_ptr calls its deleter only for a non-null pointer, so a missing module needs no
    // special case.
    std::unique_ptr<tq482::platform::Module, void (*)(tq482::platform::ModuleHandle)> ui(LoadUiModule(job.model),
                                                                                         tq482::platform::FreeModule);
    auto apply = ui ? reinterpret_cast<FilterApplyOptionsFn>(
                          tq482::platform::GetModuleSymbol(ui.get(), "Tq482_SettingsApplyOptions"))
                    : nullptr;
    // A loaded module without this symbol also falls back to passing the options one by one.
    if (apply) {
        DRVDEVMODE record;
        if (!FilterSettingsRecord(job, apply, &record, error)) return Fail(error);
        const fs::path file = scratch.dir / "settings.dev";
        std::ofstream out(file, std::ios::binary);
        // The record is written as its raw bytes, for tq482-print to read back through --settings.
        out.write(reinterpret_cast<const char*>(&record), sizeof record);
        if (!out.flush()) return Fail("cannot write the settings record to " + file.string());
        args = {"--model", std::string(1, job.model), "--settings", file.string()};
    } else {
        std::fprintf(stderr, "DEBUG: no UI module for model %c: the options go to tq482-print one by one\n",
                     job.model);
        if (!FilterPrintArgs(job, args, error)) return Fail(error);
    }
    std::string input;
    // A named file is read in place. Standard input is copied to a file first, because IsRaster
    // and the raster reader each open the input from the start.
    if (argc == 7) {
        input = argv[6];
    } else {
        input = (scratch.dir / "document").string();
        if (!CopyToFile(0, input)) return Fail("cannot read the job from standard input");
    }
    std::vector<std::string> inputs{input};
    // Raster input is replaced by one PGM per page; PDF and PostScript go to tq482-print
    // unchanged.
    if (IsRaster(input)) {
        inputs.clear();
        const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return Fail("cannot open " + input);
        const bool ok = RasterToPages(fd, scratch.dir, inputs, error);
        ::close(fd);
        if (!ok) return Fail(error);
    }

    // The command is the program, the option arguments, -o - and the inputs, e.g. tq482-print
    // --model a --settings DIR/settings.dev -o - DIR/page1.pgm DIR/page2.pgm.
    std::vector<std::string> command{PrintProgram()};
    command.insert(command.end(), args.begin(), args.end());
    command.insert(command.end(), {"-o", "-"});
    command.insert(command.end(), inputs.begin(), inputs.end());
    std::string line;
    for (const std::string& a : command) line += " " + a;
    std::fprintf(stderr, "DEBUG: tq482-filter runs%s\n", line.c_str());

    // tq482-print writes the stream to our standard output and its progress
    // to a pipe we turn into the print system's messages.
    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the child. The dup2 below gives the child a copy on
    // descriptor 2 that lacks the flag, so it stays open.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return Fail("cannot make a pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipeFds[1], 2);
    std::vector<char*> cargv;
    // posix_spawn needs char* arguments; the pointers stay valid because command is not changed
    // afterwards.
    for (auto& a : command) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    // From here a SIGTERM runs OnTerm instead of ending the filter, and OnTerm forwards it once
    // gChild is set.
    struct sigaction sa{};
    sa.sa_handler = OnTerm;
    ::sigaction(SIGTERM, &sa, nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(pipeFds[1]);
    if (spawned != 0) return Fail("cannot run " + command[0] + ": " + std::strerror(spawned));
    gChild = pid;

    FILE* progress = ::fdopen(pipeFds[0], "r");
    char buf[4096];
    std::string lastError;
    // Reads tq482-print's standard error line by line until the child exits and the pipe closes.
    while (progress && std::fgets(buf, sizeof buf, progress)) {
        std::string msg(buf);
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r')) msg.pop_back();
        unsigned page = 0;
        // For example, 'tq482-print: page 3 ...' with copies 2 becomes 'PAGE: 3 2', telling the
        // print system page 3 is done with 2 copies.
        if (std::sscanf(msg.c_str(), "tq482-print: page %u", &page) == 1) {
            std::fprintf(stderr, "PAGE: %u %d\n", page, job.copies);
            // tq482-print's line names the spool file, which means nothing to users.
            std::fprintf(stderr, "INFO: Page %u made\nDEBUG: %s\n", page, msg.c_str());
        } else {
            std::fprintf(stderr, "DEBUG: %s\n", msg.c_str());
            // Every non-page line replaces lastError, so after a failure it holds the child's
            // final message.
            lastError = msg;
        }
    }
    if (progress) std::fclose(progress);
    int status = 0;
    // Retries when a signal, such as a SIGTERM handled during the wait, interrupts waitpid.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    gChild = 0;
    // A death by signal or a non-zero exit fails the job. A last line 'tq482-print: cannot open x'
    // becomes 'ERROR: cannot open x'.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const std::string prefix = "tq482-print: ";
        if (lastError.rfind(prefix, 0) == 0) lastError.erase(0, prefix.size());
        return Fail(lastError.empty() ? "the printer data could not be made" : lastError);
    }
    return 0;
}
