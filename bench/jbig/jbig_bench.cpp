// Our JBIG page encoder against libjbig's encoder on the same pages, with the
// closest options libjbig offers (one layer, one stripe, TPBON, three-line
// template, AT pixel allowed up to x - 8). Reports time per page and output
// size; a summary table follows the benchmark output.
//
// The corpus is generated on first run into TQ482_JBIG_CORPUS (default: the
// build folder): PDF manuals under /usr/share/doc and man pages through groff,
// rendered by Ghostscript at 600 and 1200 dpi, and halftoned continuous-tone
// pages (a synthetic photograph screened with a clustered-dot matrix like the
// printer's, and Ghostscript-screened shadings).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <jbig.h>
}

#include "common/pnm/pnm.h"
#include "render/jbig/jbig_encoder.h"

namespace fs = std::filesystem;

namespace {

struct Page {
    std::string name;
    bool halftone;
    tq482::pnm::Image bm;
};

bool Run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// Paths here are our own corpus folder and fixed system paths without quotes.
std::string Quote(const fs::path& p) {
    std::string q = "'";
    q += p.string();
    q += '\'';
    return q;
}

// Renders page `page` of a PDF or PostScript file to PBM at dpi.
bool Render(const fs::path& doc, int page, int dpi, const fs::path& pbm) {
    return Run("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pbmraw -sPAPERSIZE=a4 -dFIXEDMEDIA -r" +
               std::to_string(dpi) + " -dFirstPage=" + std::to_string(page) +
               " -dLastPage=" + std::to_string(page) + " -sOutputFile=" + Quote(pbm) + " " +
               Quote(doc) + " 2>/dev/null");
}

// A4 page of a synthetic photograph (smooth tones, rings, soft blobs, fine
// grain) screened with a clustered-dot threshold matrix of `cell` pixels.
tq482::pnm::Image SyntheticPhoto(int dpi) {
    const int cell = dpi >= 1200 ? 32 : 16;
    tq482::pnm::Image bm;
    bm.format = tq482::pnm::Format::Bitmap;
    bm.width = static_cast<int>(8.27 * dpi) / 32 * 32;
    bm.height = static_cast<int>(11.69 * dpi);
    bm.pixels.assign(bm.RowBytes() * bm.height, 0);
    // Clustered-dot thresholds: rank the cells by a round spot function.
    std::vector<std::pair<double, int>> spots;
    for (int i = 0; i < cell * cell; ++i) {
        double u = (i % cell + 0.5) / cell * 2 * M_PI, v = (i / cell + 0.5) / cell * 2 * M_PI;
        spots.push_back({-(std::cos(u) + std::cos(v)) + 1e-9 * i, i});
    }
    std::sort(spots.begin(), spots.end());
    std::vector<int> threshold(cell * cell);
    for (int r = 0; r < cell * cell; ++r) threshold[spots[r].second] = r * 255 / (cell * cell);
    uint32_t seed = 12345;
    for (int y = 0; y < bm.height; ++y) {
        double fy = double(y) / bm.height;
        for (int x = 0; x < bm.width; ++x) {
            double fx = double(x) / bm.width;
            double tone = 0.45 + 0.3 * fx - 0.2 * fy +
                          0.15 * std::sin(30 * std::hypot(fx - 0.3, fy - 0.4)) +
                          0.35 * std::exp(-60 * ((fx - 0.7) * (fx - 0.7) + (fy - 0.7) * (fy - 0.7))) -
                          0.3 * std::exp(-40 * ((fx - 0.25) * (fx - 0.25) + (fy - 0.8) * (fy - 0.8)));
            seed = seed * 1664525 + 1013904223;
            int gray = static_cast<int>(std::clamp(tone, 0.0, 1.0) * 255) + int(seed >> 29) - 4;
            if (gray > threshold[(y % cell) * cell + x % cell])
                bm.pixels[y * bm.RowBytes() + x / 8] |= 0x80 >> (x % 8);
        }
    }
    return bm;
}

// PostScript page of shaded areas; Ghostscript screens it to 1 bit.
const char kShadingPs[] =
    "/s 595 def 0 1 99 { dup 100 div setgray 5.95 mul 0 5.95 842 rectfill } for\n"
    "0 1 40 { dup 41 div 1 exch sub setgray 300 500 3 -1 roll 6 mul 250 exch sub 0 360 arc fill } for\n"
    "0 1 30 { dup 30 div setgray 10 mul 50 add 100 exch 120 250 rectfill } for\n"
    "showpage\n";

std::vector<Page> LoadCorpus() {
    const char* env = std::getenv("TQ482_JBIG_CORPUS");
    fs::path dir = env ? fs::path(env) : fs::path(TQ482_JBIG_CORPUS_DEFAULT);
    fs::create_directories(dir);
    struct Source {
        std::string name;
        std::string path;  // PDF (maybe .gz), man page (.gz), or "" for generated
        int page;
        bool halftone;
    };
    const Source sources[] = {
        {"bzip2-manual", "/usr/share/doc/bzip2/manual.pdf.gz", 3, false},
        {"libtasn1", "/usr/share/doc/libtasn1-doc/libtasn1.pdf", 5, false},
        {"valgrind-manual", "/usr/share/doc/valgrind/valgrind_manual.pdf.gz", 20, false},
        {"man-bash", "/usr/share/man/man1/bash.1.gz", 2, false},
        {"photo-clustered", "", 1, true},
        {"shading-gs", "", 1, true},
    };
    std::vector<Page> pages;
    for (const Source& src : sources) {
        for (int dpi : {600, 1200}) {
            std::string name = src.name + "@" + std::to_string(dpi);
            fs::path pbm = dir / (name + ".pbm");
            if (!fs::exists(pbm)) {
                std::fprintf(stderr, "corpus: making %s\n", name.c_str());
                bool ok = false;
                fs::path doc = src.path;
                if (src.name == "photo-clustered") {
                    std::string error;
                    ok = tq482::pnm::Save(pbm, SyntheticPhoto(dpi), error);
                } else if (src.name == "shading-gs") {
                    doc = dir / "shading.ps";
                    FILE* f = std::fopen(doc.c_str(), "w");
                    ok = f && std::fputs(kShadingPs, f) >= 0 && std::fclose(f) == 0 &&
                         Render(doc, 1, dpi, pbm);
                } else if (!fs::exists(doc)) {
                    std::fprintf(stderr, "corpus: %s not installed, skipped\n", doc.c_str());
                    continue;
                } else if (src.name.rfind("man-", 0) == 0) {
                    fs::path ps = dir / (src.name + ".ps");
                    ok = (fs::exists(ps) || Run("zcat " + Quote(doc) + " | groff -man -Tps -P-pa4 > " +
                                                Quote(ps) + " 2>/dev/null")) &&
                         Render(ps, src.page, dpi, pbm);
                } else {
                    if (doc.extension() == ".gz") {
                        fs::path plain = dir / (src.name + ".pdf");
                        if (!fs::exists(plain) &&
                            !Run("zcat " + Quote(doc) + " > " + Quote(plain))) {
                            continue;
                        }
                        doc = plain;
                    }
                    ok = Render(doc, src.page, dpi, pbm);
                }
                if (!ok) {
                    std::fprintf(stderr, "corpus: cannot make %s, skipped\n", name.c_str());
                    fs::remove(pbm);
                    continue;
                }
            }
            Page page{name, src.halftone, {}};
            std::string error;
            if (!tq482::pnm::Load(pbm, page.bm, error) ||
                page.bm.format != tq482::pnm::Format::Bitmap) {
                std::fprintf(stderr, "corpus: %s: %s\n", pbm.c_str(), error.c_str());
                continue;
            }
            pages.push_back(std::move(page));
        }
    }
    return pages;
}

struct Result {
    double seconds = 0;  // per page
    size_t bytes = 0;    // page data without image header
};
std::map<std::string, std::map<std::string, Result>> g_results;  // page -> encoder -> result

size_t EncodeOurs(const Page& p, std::vector<uint8_t>& out) {
    int64_t n = tq482::jbig::EncodePage(p.bm.pixels.data(), p.bm.pixels.size(), out.data(), out.size(),
                                        p.bm.RowBytes(), tq482::jbig::kAtOffset);
    if (n <= 0) std::abort();
    return static_cast<size_t>(n);
}

void CountBytes(unsigned char*, size_t len, void* total) { *static_cast<size_t*>(total) += len; }

size_t EncodeLibjbig(Page& p) {
    size_t total = 0;
    unsigned char* planes[1] = {p.bm.pixels.data()};
    jbg_enc_state s;
    jbg_enc_init(&s, p.bm.RowBytes() * 8, static_cast<unsigned long>(p.bm.height), 1, planes,
                 CountBytes, &total);
    jbg_enc_layers(&s, 0);
    jbg_enc_options(&s, 0, JBG_TPBON, static_cast<unsigned long>(p.bm.height), 8, 0);
    jbg_enc_out(&s);
    jbg_enc_free(&s);
    return total - 20;  // without the image header
}

void Record(benchmark::State& state, const std::string& page, const std::string& encoder,
            double seconds, size_t bytes) {
    double perPage = seconds / static_cast<double>(state.iterations());
    state.counters["bytes"] = static_cast<double>(bytes);
    Result& r = g_results[page][encoder];
    if (r.seconds == 0 || perPage < r.seconds) r.seconds = perPage;
    r.bytes = bytes;
}

// CPU time of this thread: the build machine is shared, wall time is noisy.
double CpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BmOurs(benchmark::State& state, Page* p) {
    std::vector<uint8_t> out(p->bm.pixels.size() + 4096);
    size_t bytes = 0;
    double start = CpuSeconds();
    for (auto _ : state) benchmark::DoNotOptimize(bytes = EncodeOurs(*p, out));
    Record(state, p->name, "ours", CpuSeconds() - start, bytes);
}

void BmLibjbig(benchmark::State& state, Page* p) {
    size_t bytes = 0;
    double start = CpuSeconds();
    for (auto _ : state) benchmark::DoNotOptimize(bytes = EncodeLibjbig(*p));
    Record(state, p->name, "libjbig", CpuSeconds() - start, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    static std::vector<Page> pages = LoadCorpus();
    for (Page& p : pages) {
        benchmark::RegisterBenchmark(("ours/" + p.name).c_str(), BmOurs, &p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("libjbig/" + p.name).c_str(), BmLibjbig, &p)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nCPU time per page (best run)\n%-26s %10s %10s %8s %10s %10s %8s\n", "page", "ours ms", "libjbig ms",
                "speedup", "ours B", "libjbig B", "size");
    for (const Page& p : pages) {
        auto it = g_results.find(p.name);
        if (it == g_results.end() || it->second.size() != 2) continue;
        const Result& o = it->second["ours"];
        const Result& l = it->second["libjbig"];
        std::printf("%-26s %10.2f %10.2f %7.2fx %10zu %10zu %+7.2f%%\n",
                    (p.name + (p.halftone ? " (halftone)" : "")).c_str(), o.seconds * 1e3,
                    l.seconds * 1e3, l.seconds / o.seconds, o.bytes, l.bytes,
                    100.0 * (double(o.bytes) - double(l.bytes)) / double(l.bytes));
    }
    return 0;
}
