// Row operations on an A4 page at 600 dpi (4960 x 7016 pixels), fed in bands
// the way the page pipeline feeds them. Figures are megapixels per second on
// one core: "src_MPps" counts source pixels, "out_MPps" output pixels.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "common/bitmap/ibitmap.h"

namespace {

constexpr int kPageWidth = 4960;
constexpr int kPageHeight = 7016;

std::vector<uint8_t> Band(int bits, int lines) {
    std::vector<uint8_t> rows(static_cast<size_t>(iBitmap_LineBytes(bits, kPageWidth)) * lines);
    std::mt19937 rng(7);
    for (auto& b : rows) b = static_cast<uint8_t>(rng());
    return rows;
}

// A gray page scaled by the ratio (argument 0, per cent), in bands of
// argument 1 lines. The same band content stands for every band.
void BM_ScalePage(benchmark::State& state) {
    const float ratio = static_cast<float>(state.range(0)) / 100.0f;
    const int bandLines = static_cast<int>(state.range(1));
    const std::vector<uint8_t> band = Band(8, bandLines);
    const int dstWidth = static_cast<int>(kPageWidth * ratio);
    const uint32_t dstStride = iBitmap_LineBytes(8, dstWidth);
    std::vector<uint8_t> out;
    int64_t produced = 0;
    for (auto _ : state) {
        iBitmap obj;
        for (int y = 0; y < kPageHeight; y += bandLines) {
            const int lines = std::min(bandLines, kPageHeight - y);
            const size_t need = static_cast<size_t>(iBitmap_ScaleLinesFor(&obj, lines, ratio)) * dstStride;
            if (out.size() < need) out.resize(need);
            produced += iBitmap_ScaleProcess(&obj, band.data(), kPageWidth, kPageHeight, lines,
                                             out.data(), dstWidth, ratio, ratio, 8);
        }
        iBitmap_ScaleProcess(&obj, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0);
        benchmark::DoNotOptimize(out.data());
    }
    const double pagePixels = static_cast<double>(kPageWidth) * kPageHeight;
    state.counters["src_MPps"] = benchmark::Counter(pagePixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["out_MPps"] =
        benchmark::Counter(static_cast<double>(produced) * dstWidth / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScalePage)->Args({50, 128})->Args({200, 128})->Args({50, 32})->Args({200, 32})
    ->Unit(benchmark::kMillisecond);

// A 24-bit page converted to gray band by band, in place as the pipeline does.
void BM_GrayPage(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    const int bandLines = 128;
    const std::vector<uint8_t> source = Band(bits, bandLines);
    std::vector<uint8_t> band(source.size());
    std::vector<uint8_t> palette(1024);
    for (int i = 0; i < 256; ++i) palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<uint8_t>(i);
    const uint32_t srcStride = iBitmap_LineBytes(bits, kPageWidth);
    const uint32_t dstStride = iBitmap_LineBytes(8, kPageWidth);
    iBitmap obj;
    for (auto _ : state) {
        for (int y = 0; y < kPageHeight; y += bandLines) {
            const int lines = std::min(bandLines, kPageHeight - y);
            state.PauseTiming();
            band = source;
            state.ResumeTiming();
            iBitmap_LineToGray(&obj, band.data(), band.data(), kPageWidth, lines, srcStride, dstStride,
                               palette.data(), bits);
        }
        benchmark::DoNotOptimize(band.data());
    }
    state.counters["src_MPps"] = benchmark::Counter(static_cast<double>(kPageWidth) * kPageHeight / 1e6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GrayPage)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
