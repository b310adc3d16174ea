// Line processing throughput on one core, in bytes of output per second.
// The scan path has to keep well ahead of USB 2.0 high speed (~40 MB/s):
// the figure to beat is ten times that, 400 MB/s. For the 1-bit modes the
// counter "input" also gives the grey bytes consumed per second, which is
// what arrives from the device.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "scanner/imageproc/bilevel.h"
#include "scanner/imageproc/resample.h"

namespace ip = tq482::scanner::imageproc;

namespace {

constexpr uint32_t kLines = 50;  // one device read

std::vector<uint8_t> Noise(size_t n) {
    std::vector<uint8_t> v(n);
    std::mt19937 rng(1);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Letter width from a 150-dpi feeder scan (1275 pixels) to 600 dpi (5100).
void BM_ResampleFeederTo600(benchmark::State& state) {
    const uint32_t bits = static_cast<uint32_t>(state.range(0));
    const ip::ResampleFormat f{1275, 5100, 1650, 6600, bits};
    const auto in = Noise(size_t{1275} * (bits / 8) * kLines);
    ip::Resampler r;
    std::vector<uint8_t> out;
    uint64_t bytes = 0;
    for (auto _ : state) {
        uint32_t produced = 0;
        r.Process(f, in, kLines, out, produced);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
        if (r.LinesConsumed() > 1600) r.Reset();  // stay within one page
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ResampleFeederTo600)->Arg(8)->Arg(24)->Arg(16)->Unit(benchmark::kMillisecond);

template <int Kind>
void BM_Bilevel(benchmark::State& state) {
    const uint32_t pixels = 5100;
    const size_t outBytes = (pixels + 7) / 8;
    auto in = Noise(size_t{pixels} * kLines);
    // A photo-like input: smooth grey with a little noise keeps the
    // diffusion on its usual path (edge measure below its limit).
    for (uint32_t y = 0; y < kLines; ++y)
        for (uint32_t x = 0; x < pixels; ++x)
            in[y * pixels + x] = static_cast<uint8_t>((x / 20 + y) % 200 + in[y * pixels + x] % 8);
    std::vector<uint8_t> out(outBytes * kLines);
    ip::Diffuser d;
    ip::BilevelBlock b{in.data(), pixels, out.data(), outBytes, pixels, kLines, 0};
    for (auto _ : state) {
        if constexpr (Kind == 0) ip::DitherLines(b);
        if constexpr (Kind == 1) d.Process(b);
        if constexpr (Kind == 2) ip::ThresholdLines(b, 127);
        b.linesBefore += kLines;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
    state.counters["input"] = benchmark::Counter(static_cast<double>(state.iterations() * in.size()),
                                                 benchmark::Counter::kIsRate, benchmark::Counter::kIs1024);
}
BENCHMARK(BM_Bilevel<0>)->Name("BM_Dither")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bilevel<1>)->Name("BM_Diffusion")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bilevel<2>)->Name("BM_Threshold")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
