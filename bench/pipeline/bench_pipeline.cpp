// Whole page path on one core, from drawn bands to compressed page data:
//   text page: A4 at 600 dpi from 1-bit bands (the engine screened it),
//   photo page: A4 at 600 dpi from 24-bit bands, scaled to 90 %.
// Reports pages per minute and the peak memory the page path holds per page
// (live heap bytes, counted by the allocator below). The 20 ms pauses between
// heavy steps run on a virtual clock, so the figures are compute time; real
// printing adds those pauses (about 40-80 ms per page).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/bitmap/ibitmap.h"
#include "common/pnm/pnm.h"
#include "platform/clock/clock.h"
#include "platform/locations/locations.h"
#include "platform/process/process.h"
#include "render/enhance/enhance.h"
#include "render/jbig/jbig_encoder.h"
#include "render/pipeline/band_process.h"
#include "render/pipeline/page_stages.h"

// ---- live heap accounting -------------------------------------------------
namespace {
std::atomic<int64_t> g_live{0}, g_peak{0};
void Count(int64_t delta) {
    const int64_t now = g_live.fetch_add(delta) + delta;
    int64_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}
}  // namespace

void* operator new(size_t n) {
    void* p = std::malloc(n + 16);
    if (!p) throw std::bad_alloc();
    *static_cast<size_t*>(p) = n;
    Count(static_cast<int64_t>(n));
    return static_cast<char*>(p) + 16;
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    try {
        return operator new(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept {
    if (!p) return;
    char* base = static_cast<char*>(p) - 16;
    Count(-static_cast<int64_t>(*reinterpret_cast<size_t*>(base)));
    std::free(base);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace {

// A4 at 600 dpi: printable 4960 x 7016 (page image rounded down to 32).
constexpr uint32_t kW = 4960, kH = 7016;
constexpr size_t kBandBudget = 16777216;

// A text page rendered by Ghostscript at 600 dpi (12-point Times, 52 lines
// of prose), as 1-bit lines in engine convention (1 = white); empty when
// Ghostscript is not there.
std::vector<uint8_t> RenderedTextPage(uint32_t lineBytes) {
    namespace fs = std::filesystem;
    const fs::path dir = tq482::platform::Locate(tq482::platform::Location::Temp);
    if (dir.empty()) return {};
    const fs::path ps = dir / "bench_pipeline_text.ps", pbm = dir / "bench_pipeline_text.pbm";
    {
        std::ofstream out(ps);
        out << "%!PS\n<< /PageSize [595 842] >> setpagedevice\n/Times-Roman findfont 12 scalefont setfont\n"
               "0 1 51 { 770 exch 14 mul sub 60 exch moveto\n"
               "(Printing a document turns every page into bands, bands into lines, and lines) show } for\n"
               "showpage\n";
    }
    tq482::platform::ProcessOptions quiet;
    quiet.nullOutput = true;
    const auto r = tq482::platform::RunProcess(
        "gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pbmraw", "-r600",
               "-sOutputFile=" + pbm.string(), ps.string()}, 60000, quiet);
    std::ifstream in(pbm, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(ps), fs::remove(pbm);
    tq482::pnm::Image p;
    std::string error;
    if (r.end != tq482::platform::ProcessEnd::Ended || r.exitCode != 0 || !tq482::pnm::Parse(bytes, p, error))
        return {};
    const size_t stride = p.RowBytes();
    std::vector<uint8_t> page(size_t{lineBytes} * kH, 0xFF);
    for (uint32_t y = 0; y < std::min(kH, static_cast<uint32_t>(p.height)); ++y)
        for (size_t i = 0; i < std::min<size_t>(lineBytes, stride); ++i)
            page[size_t{y} * lineBytes + i] = static_cast<uint8_t>(~p.pixels[y * stride + i]);
    return page;
}

// Without Ghostscript: a text-like page of glyph blocks with word gaps.
std::vector<uint8_t> TextBand(uint32_t lineBytes) {
    if (auto rendered = RenderedTextPage(lineBytes); !rendered.empty()) return rendered;
    std::vector<uint8_t> page(size_t{lineBytes} * kH, 0xFF);
    std::mt19937 rng(1);
    for (uint32_t row = 300; row + 60 < kH - 300; row += 100)
        for (uint32_t x = 300; x + 40 < kW - 300;) {
            const uint32_t word = 3 + rng() % 8;
            for (uint32_t c = 0; c < word && x + 40 < kW - 300; ++c, x += 36)
                for (uint32_t y = 0; y < 50; ++y)
                    for (uint32_t dx = 4; dx < 30; ++dx)
                        if ((rng() & 3) == 0)
                            page[size_t{row + y} * lineBytes + (x + dx) / 8] &=
                                static_cast<uint8_t>(~(0x80 >> ((x + dx) % 8)));
            x += 36;
        }
    return page;
}

struct PageResult {
    int64_t compressed = 0;
};

// Page stages after the band loop: JOB, placement, enhancement, black count,
// compression (what the stream framing then wraps).
PageResult SendPage(const BandGeometry& g, const std::vector<uint8_t>& feeding) {
    JOB job;
    job.fmWidth = g.destWidth;
    job.fmHeight = g.destHeight;
    job.fmWidthBytes = g.destWidth / 32 * 4;
    job.page.assign(feeding.begin(), feeding.begin() + size_t{job.fmWidthBytes} * job.fmHeight);
    job.rawSize = job.fmWidthBytes * job.fmHeight;
    job.wholePageW = kW;
    job.wholePageH = kH;
    job.pageNumber = 1;
    PageResult r;
    if (!Band_PrintOneBandProc(job) || !Band_EnhanceProc(job)) return r;
    uint64_t black = 0;
    for (uint8_t b : job.page) black += static_cast<unsigned>(__builtin_popcount(b));
    benchmark::DoNotOptimize(black);
    std::vector<uint8_t> out(job.page.size() + 2048);
    r.compressed = tq482::jbig::EncodePage(job.page.data(), size_t{job.fmWidthBytes} * job.fmHeight,
                                           out.data(), out.size(), job.fmWidthBytes,
                                           tq482::jbig::kAtOffset);
    return r;
}

void RunPages(benchmark::State& state, const BandGeometry& g, uint32_t bandH,
              const std::vector<uint8_t>& drawn) {
    tq482::platform::VirtualClock clock;
    tq482::platform::ScopedClock useClock(clock);
    int64_t peak = 0, compressed = 0;
    for (auto _ : state) {
        const int64_t before = g_live.load();
        g_peak.store(before);
        {
            std::vector<uint8_t> band(g.bandBufSz);
            std::vector<uint8_t> feeding(size_t{PageLineBytes(g)} * g.destHeight);
            iBitmap scaler;
            uint32_t stored = 0;
            for (uint32_t y0 = 0; y0 < g.pageHeight; y0 += bandH) {
                const uint32_t lines = std::min(bandH, g.pageHeight - y0);
                // The engine draws the band.
                const size_t srcLine = drawn.size() / g.pageHeight;
                for (uint32_t y = 0; y < lines; ++y)
                    std::copy_n(&drawn[(y0 + y) % g.pageHeight * srcLine], g.bandLineBytes,
                                &band[size_t{y} * g.bandLineBytes]);
                Band_ProcessAndStore(g, band.data(), lines, y0 + lines == g.pageHeight, scaler,
                                     feeding.data(), feeding.size(), stored);
            }
            iBitmap_ScaleProcess(&scaler, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0);
            compressed = SendPage(g, feeding).compressed;
        }
        peak = std::max(peak, g_peak.load() - before);
    }
    state.counters["pages_per_min"] =
        benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_MB_per_page"] = static_cast<double>(peak) / 1e6;
    state.counters["compressed_KB"] = static_cast<double>(compressed) / 1e3;
}

void BM_TextPage1Bit600(benchmark::State& state) {
    BandGeometry g;
    g.bitsPerPixel = 1;
    g.bandWidth = kW;
    g.bandLineBytes = (kW + 31) / 32 * 4;
    g.pageHeight = kH;
    g.bandBufSz = size_t{2} * kH * g.bandLineBytes;
    g.destWidth = kW & ~31u;
    g.destHeight = kH & ~31u;
    const auto drawn = TextBand(g.bandLineBytes);
    RunPages(state, g, kH, drawn);  // 1 bit: the whole page is one band
}

void BM_PhotoPage24BitScaled90(benchmark::State& state) {
    BandGeometry g;
    g.bitsPerPixel = 24;
    g.bandWidth = kW;
    g.bandLineBytes = (kW + 31) / 32 * 32 * 3;
    g.pageHeight = kH;
    const uint32_t bandH = static_cast<uint32_t>(kBandBudget / g.bandLineBytes);
    g.bandBufSz = size_t{1} * bandH * g.bandLineBytes;
    g.imgScale = 900;
    g.destWidth = (kW * 900 / 1000) & ~31u;
    g.destHeight = (kH * 900 / 1000) & ~31u;
    // A photo-like 24-bit page: smooth colour fields with noise, drawn as
    // B, G, R lines (only a band-sized tile is kept and repeated down the page).
    std::vector<uint8_t> drawn(size_t{g.bandLineBytes} * 509);
    std::mt19937 rng(2);
    for (uint32_t y = 0; y < 509; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            uint8_t* p = &drawn[size_t{y} * g.bandLineBytes + x * 3];
            p[0] = static_cast<uint8_t>((x / 20 + y) % 256);
            p[1] = static_cast<uint8_t>((x * y / 4000 + (rng() & 15)) % 256);
            p[2] = static_cast<uint8_t>(128 + 100 * ((x / 300 + y / 200) % 2) - (rng() & 31));
        }
    g.pageHeight = kH;
    // Repeat the tile: RunPages indexes drawn lines modulo its line count.
    std::vector<uint8_t> page;
    page.reserve(size_t{g.bandLineBytes} * kH);
    for (uint32_t y = 0; y < kH; ++y)
        page.insert(page.end(), drawn.begin() + size_t{y % 509} * g.bandLineBytes,
                    drawn.begin() + size_t{y % 509 + 1} * g.bandLineBytes);
    drawn.clear();
    drawn.shrink_to_fit();
    RunPages(state, g, bandH, page);
}

}  // namespace

BENCHMARK(BM_TextPage1Bit600)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PhotoPage24BitScaled90)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
