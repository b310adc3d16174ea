// In-process fixture for the scanner exports: the simulator behind the
// driver's bus, virtual time for the driver's fixed pauses.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/clock/clock.h"
#include "scanner/api/cobalt.h"
#include "scanner/api/driver.h"
#include "scanner/transport/driver_lock.h"
#include "sim/scanner/sim_scanner.h"

namespace tq482::scanner {

// A grey paper image whose every pixel differs from its neighbours.
inline sim::SimImage TestPaper(int w, int h, bool colour) {
    sim::SimImage img;
    img.format = colour ? pnm::Format::Colour : pnm::Format::Grey;
    img.width = w;
    img.height = h;
    img.pixels.resize(img.RowBytes() * static_cast<size_t>(h));
    size_t i = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < (colour ? 3 : 1); ++c)
                img.pixels[i++] = static_cast<uint8_t>((x * 7 + y * 13 + c * 85 + (x * y) / 5) & 0xFF);
    return img;
}

inline uint8_t Status() {
    uint8_t a, b, c, s = 0;
    GetScannerStatus(&a, &b, &c, &s);
    return s;
}

// Grey flatbed window of w × h (1/300 inch) at res dpi.
inline ScanParameter Window(uint16_t w, uint16_t h, uint16_t res, uint8_t mode = 2) {
    ScanParameter p{};
    p.Width300 = w;
    p.Length300 = h;
    p.PixelsPerLine = static_cast<uint16_t>(w * res / 300);
    p.Lines = static_cast<uint16_t>(h * res / 300);
    p.ImageMode = mode;
    p.BitsPerPixel = mode == 4 ? 24 : mode < 2 ? 1 : 8;
    p.XResolution = res;
    p.YResolution = res;
    return p;
}

class ApiTest : public ::testing::Test {
protected:
    static sim::SimConfig DefaultConfig() {
        sim::SimConfig c;
        c.glass = TestPaper(600, 400, false);
        c.sensor.ideal = true;  // scans are compared with the paper exactly
        return c;
    }
    explicit ApiTest(sim::SimConfig config = DefaultConfig()) : sim_(std::move(config)) {
        SetDriverBus(sim_.MakeBus());
        DriverLock::Process().SetWaitMs(200);
    }
    ~ApiTest() override {
        AbandonOwnScan();
        TerminateDriver();
        SetDriverBus(nullptr);
    }
    void Init() {
        ASSERT_EQ(InitializeDriver(), 1);
        ASSERT_EQ(InitializeScanner(), 1);
        ScannerAbility a{};
        ScannerAbilityEx ex{};
        ASSERT_EQ(GetScannerAbility(&a), 1);
        ASSERT_EQ(GetScannerAbilityEx(&ex), 1);
    }
    // Sets the window, starts, reads `lines` lines of `lineBytes`; true when all arrived.
    bool Scan(ScanParameter p, std::vector<uint8_t>& out) {
        if (!SetScanParameter(&p) || !StartScan()) return false;
        const uint32_t lineBytes = p.PixelsPerLine * p.BitsPerPixel / 8u;
        out.assign(size_t{lineBytes} * p.Lines, 0);
        bool ok = true;
        for (uint32_t y = 0; y < p.Lines && ok; y += 10) {
            const uint32_t n = std::min<uint32_t>(10, p.Lines - y);
            ok = ReadScan(0, out.data() + size_t{y} * lineBytes, n * lineBytes) == 1;
        }
        return StopScan() == 1 && ok;
    }

    platform::VirtualClock clock_;
    platform::ScopedClock scoped_{clock_};
    sim::SimScanner sim_;
};

}  // namespace tq482::scanner
