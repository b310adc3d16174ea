// The scan path through the exports: an A4 page at 600 dpi in colour from the
// in-process simulator, read with ReadScan. The figure to compare with is the
// link: USB 2.0 high-speed bulk moves about 40 MB/s, and the host side should
// sustain ten times the rate of the data it receives.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/clock/clock.h"
#include "scanner/api/cobalt.h"
#include "scanner/api/driver.h"
#include "sim/scanner/sim_scanner.h"

namespace {

using namespace tq482;

sim::SimImage A4Colour() {
    sim::SimImage img;
    img.format = pnm::Format::Colour;
    img.width = 2480;  // A4 at 300 dpi
    img.height = 3508;
    img.pixels.resize(img.RowBytes() * img.height);
    for (size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    return img;
}

void BM_ReadScanA4Colour600(benchmark::State& state) {
    platform::VirtualClock clock;  // the driver's fixed pauses take no time here
    platform::ScopedClock scoped(clock);
    sim::SimConfig config;
    config.glass = A4Colour();
    config.sensor.ideal = true;
    sim::SimScanner scanner(std::move(config));
    scanner::SetDriverBus(scanner.MakeBus());
    if (!InitializeDriver() || !InitializeScanner()) {
        state.SkipWithError("no simulated scanner");
        return;
    }
    ScanParameter p{};
    p.Width300 = 2480;
    p.Length300 = 3508;
    p.PixelsPerLine = 4960;
    p.Lines = 7016;
    p.ImageMode = 4;
    p.BitsPerPixel = 24;
    p.XResolution = 600;
    p.YResolution = 600;
    const uint32_t lineBytes = 4960 * 3;
    constexpr uint32_t kLinesPerCall = 64;
    std::vector<uint8_t> buf(size_t{lineBytes} * kLinesPerCall);
    uint64_t lines = 0;
    for (auto _ : state) {
        if (!SetScanParameter(&p) || !StartScan()) {
            state.SkipWithError("scan did not start");
            break;
        }
        for (uint32_t y = 0; y < p.Lines; y += kLinesPerCall) {
            const uint32_t n = std::min(kLinesPerCall, p.Lines - y);
            if (!ReadScan(0, buf.data(), n * lineBytes)) {
                state.SkipWithError("ReadScan failed");
                break;
            }
        }
        StopScan();
        lines += p.Lines;
    }
    TerminateDriver();
    scanner::SetDriverBus(nullptr);
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(lines) * lineBytes);
}
BENCHMARK(BM_ReadScanA4Colour600)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
