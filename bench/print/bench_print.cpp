// Whole programs as a user runs them, one process per run:
//   tq482-print, a 10-page job of 600-dpi A4 text pages from PBM (model A),
//   tq482-print, one 600-dpi page and one 1200-dpi page (model F),
//   tq482-filter (the print system's filter) on a 10-page text PDF, and
//   tq482-print on the same PDF,
//   tq482-jbig encode of a 600-dpi text page, side by side with
//   pbmtojbg85 -p 8 -s 999999 -m 8 on the same file.
// The time of a run is the process's CPU time (user + system, from wait4):
// on a machine shared with other work it moves far less than wall time.
// Counters: pages per minute on one core (CPU time) and by the wall clock
// (which includes the driver's 20 ms pauses between page stages), the peak
// resident memory of the process, and for the encoder the ratio of
// pbmtojbg85's CPU time to ours. Linux counts the spawning process's own
// resident memory into a child's peak (the child starts in its memory), so
// floor_MiB, the peak of /bin/true spawned the same way, is the least any
// figure can show.
// The pages are text set by Ghostscript (60 lines of 11-point Times a page),
// rendered on first run into TQ482_PRINT_CORPUS (default: the build folder).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process/process.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Run {
    bool ok = false;
    double cpuSeconds = 0;  // user + system
    double wallSeconds = 0;
    double peakMiB = 0;     // largest resident set
};

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// Runs a program (searched in PATH when the name has no slash) with its
// output thrown away, and measures it.
Run Measure(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    Run r;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) return r;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return r;
    r.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    r.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    r.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
    return r;
}

// The peak resident memory every spawned process shows at least.
double FloorMiB() {
    static const double floor = Measure({"/bin/true"}).peakMiB;
    return floor;
}

const fs::path& CorpusDir() {
    static const fs::path dir = [] {
        const char* env = std::getenv("TQ482_PRINT_CORPUS");
        return fs::path(env && *env ? env : TQ482_PRINT_CORPUS_DEFAULT);
    }();
    return dir;
}

// The text pages: job10.pbm (10 pages at 600 dpi, one file), page600.pbm and
// page1200.pbm. Empty when Ghostscript cannot make them.
bool MakeCorpus() {
    const fs::path dir = CorpusDir();
    if (fs::exists(dir / "job10.pbm") && fs::exists(dir / "page1200.pbm")) return true;
    fs::create_directories(dir);
    {
        std::ofstream ps(dir / "text.ps");
        ps << "%!PS\n<< /PageSize [595 842] >> setpagedevice\n/Times-Roman findfont 11 scalefont setfont\n"
              "1 1 10 { /pg exch def\n0 1 59 { 790 exch 12.5 mul sub 50 exch moveto\n"
              "(Page ) show pg 3 string cvs show ( - Printing a document turns every page into bands, "
              "bands into lines, lines into the stream.) show } for\nshowpage } for\n";
    }
    tq482::platform::ProcessOptions quiet;
    quiet.nullOutput = true;
    for (int dpi : {600, 1200}) {
        const auto r = tq482::platform::RunProcess(
            "gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pbmraw", "-r" + std::to_string(dpi),
                   dpi == 600 ? "-dLastPage=10" : "-dLastPage=1",
                   "-sOutputFile=" + (dir / ("p" + std::to_string(dpi) + "-%02d.pbm")).string(),
                   (dir / "text.ps").string()},
            120000, quiet);
        if (r.end != tq482::platform::ProcessEnd::Ended || r.exitCode != 0) return false;
    }
    std::ofstream job(dir / "job10.pbm", std::ios::binary);
    for (int i = 1; i <= 10; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p600-%02d.pbm", i);
        std::ifstream page(dir / name, std::ios::binary);
        job << page.rdbuf();
    }
    fs::copy_file(dir / "p600-01.pbm", dir / "page600.pbm", fs::copy_options::overwrite_existing);
    fs::copy_file(dir / "p1200-01.pbm", dir / "page1200.pbm", fs::copy_options::overwrite_existing);
    return job.good();
}

void PrintJob(benchmark::State& state, std::vector<std::string> options, const std::string& input,
              int pages) {
    if (!MakeCorpus()) {
        state.SkipWithError("Ghostscript could not render the text pages");
        return;
    }
    std::vector<std::string> args = {TQ482_PRINT_PATH, "-o", (CorpusDir() / "out.prn").string()};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back((CorpusDir() / input).string());
    double cpu = 0, wall = 0, peak = 0;
    for (auto _ : state) {
        const Run r = Measure(args);
        if (!r.ok) {
            state.SkipWithError("tq482-print failed");
            return;
        }
        state.SetIterationTime(r.cpuSeconds);
        cpu += r.cpuSeconds, wall += r.wallSeconds, peak = std::max(peak, r.peakMiB);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["ppm_cpu"] = 60.0 * pages * runs / cpu;
    state.counters["ppm_wall"] = 60.0 * pages * runs / wall;
    state.counters["peak_MiB"] = peak;
    state.counters["floor_MiB"] = FloorMiB();
}

void BM_PrintText600Job10Pages(benchmark::State& state) { PrintJob(state, {}, "job10.pbm", 10); }
void BM_PrintText600OnePage(benchmark::State& state) { PrintJob(state, {}, "page600.pbm", 1); }
void BM_PrintText1200OnePageModelF(benchmark::State& state) {
    PrintJob(state, {"--model", "f", "--resolution", "1200"}, "page1200.pbm", 1);
}

// The same ten text pages as a PDF (made by Ghostscript from text.ps).
bool MakeTextPdf() {
    const fs::path pdf = CorpusDir() / "text10.pdf";
    if (fs::exists(pdf)) return true;
    if (!MakeCorpus()) return false;
    tq482::platform::ProcessOptions quiet;
    quiet.nullOutput = true;
    const auto r = tq482::platform::RunProcess(
        "gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf.string(),
               (CorpusDir() / "text.ps").string()},
        120000, quiet);
    return r.end == tq482::platform::ProcessEnd::Ended && r.exitCode == 0;
}

// A 10-page text PDF as the print server hands it to a queue: the filter
// with the queue's PPD (model A, A4 at 600 dpi by default) and the job's
// options, running tq482-print, which runs Ghostscript. CPU time and peak
// memory cover the three processes (wait4 counts the children a process
// waited for). Beside it tq482-print alone on the same PDF: the difference
// is what the filter costs.
void PdfJob(benchmark::State& state, bool throughFilter) {
    if (!MakeTextPdf()) {
        state.SkipWithError("Ghostscript could not make the text PDF");
        return;
    }
    const std::string pdf = (CorpusDir() / "text10.pdf").string();
    std::vector<std::string> args;
    if (throughFilter) {
        setenv("PPD", TQ482_PPD_A_PATH, 1);
        setenv("TQ482_PRINT", TQ482_PRINT_PATH, 1);
        args = {TQ482_FILTER_PATH, "1", "user", "text10.pdf", "1", "media=A4", pdf};
    } else {
        args = {TQ482_PRINT_PATH, "--paper", "a4", "-o", (CorpusDir() / "out.prn").string(), pdf};
    }
    double cpu = 0, wall = 0, peak = 0;
    for (auto _ : state) {
        const Run r = Measure(args);
        if (!r.ok) {
            state.SkipWithError(throughFilter ? "tq482-filter failed" : "tq482-print failed");
            return;
        }
        state.SetIterationTime(r.wallSeconds);
        cpu += r.cpuSeconds, wall += r.wallSeconds, peak = std::max(peak, r.peakMiB);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["ppm_wall"] = 60.0 * 10 * runs / wall;
    state.counters["ppm_cpu"] = 60.0 * 10 * runs / cpu;
    state.counters["peak_MiB"] = peak;
}

void BM_FilterTextPdf10Pages(benchmark::State& state) { PdfJob(state, true); }
void BM_PrintTextPdf10Pages(benchmark::State& state) { PdfJob(state, false); }

// Ours and the reference encoder in turn on the same page, so both see the
// same load.
void BM_JbigEncode600AgainstPbmtojbg85(benchmark::State& state) {
    if (!MakeCorpus()) {
        state.SkipWithError("Ghostscript could not render the text pages");
        return;
    }
    const std::string page = (CorpusDir() / "page600.pbm").string();
    const std::vector<std::string> ours = {TQ482_JBIG_PATH, "encode", page, (CorpusDir() / "ours.jbg").string()};
    const std::vector<std::string> theirs = {"pbmtojbg85", "-p", "8", "-s", "999999", "-m", "8", page,
                                             (CorpusDir() / "theirs.jbg").string()};
    if (!Measure(theirs).ok) {
        state.SkipWithError("pbmtojbg85 is not installed (package jbigkit-bin)");
        return;
    }
    double cpuOurs = 0, cpuTheirs = 0, peakOurs = 0, peakTheirs = 0;
    for (auto _ : state) {
        const Run a = Measure(ours);
        const Run b = Measure(theirs);
        if (!a.ok || !b.ok) {
            state.SkipWithError("an encoder failed");
            return;
        }
        state.SetIterationTime(a.cpuSeconds);
        cpuOurs += a.cpuSeconds, cpuTheirs += b.cpuSeconds;
        peakOurs = std::max(peakOurs, a.peakMiB), peakTheirs = std::max(peakTheirs, b.peakMiB);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = 1000.0 * cpuOurs / runs;
    state.counters["pbmtojbg85_ms"] = 1000.0 * cpuTheirs / runs;
    state.counters["times_faster"] = cpuTheirs / cpuOurs;
    state.counters["peak_MiB"] = peakOurs;
    state.counters["pbmtojbg85_peak_MiB"] = peakTheirs;
    state.counters["floor_MiB"] = FloorMiB();
}

}  // namespace

BENCHMARK(BM_PrintText600Job10Pages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PrintText600OnePage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PrintText1200OnePageModelF)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FilterTextPdf10Pages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PrintTextPdf10Pages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_JbigEncode600AgainstPbmtojbg85)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

int main(int argc, char** argv) {
    // A private state root: the driver's shared files and temporary files stay
    // in the corpus folder.
    const fs::path root = CorpusDir() / "root";
    fs::create_directories(root);
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace);
    setenv("TQ482_ROOT", root.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
