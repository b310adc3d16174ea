// The scan cycle through the exports, in-process against the simulator.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "scanner/api/usb_scanner.h"
#include "tests/scanner_api/api_fixture.h"

namespace tq482::scanner {
namespace {

using sim::Fault;

UsbScanner& Scanner() { return dynamic_cast<UsbScanner&>(CurrentScanner()); }

// What the device must deliver for a window: the paper (300 dpi) sampled
// at the device resolution, nearest pixel, white outside the paper.
std::vector<uint8_t> Expected(const sim::SimImage& paper, const ScanParameter& p) {
    const int ch = paper.format == pnm::Format::Colour ? 3 : 1;
    const int outCh = p.ImageMode == 4 ? 3 : 1;
    std::vector<uint8_t> out;
    for (int y = 0; y < p.Lines; ++y) {
        const int64_t py = (p.Top * 4 + int64_t{y} * 1200 / p.YResolution) * 300 / 1200;
        for (int x = 0; x < p.PixelsPerLine; ++x) {
            const int64_t px = (p.Left * 4 + int64_t{x} * 1200 / p.XResolution) * 300 / 1200;
            for (int c = 0; c < outCh; ++c) {
                const bool inside = px < paper.width && py < paper.height;
                out.push_back(inside ? paper.pixels[(py * paper.width + px) * ch + (ch == 3 ? c : 0)] : 255);
            }
        }
    }
    return out;
}

std::vector<uint8_t> Opcodes(const std::vector<sim::CommandRecord>& t) {
    std::vector<uint8_t> ops;
    for (const auto& r : t) ops.push_back(r.cdb[0]);
    return ops;
}

TEST_F(ApiTest, ScansTheGlassAtEveryDeviceResolution) {
    Init();
    for (uint16_t res : {150, 200, 300, 600}) {
        // 303/300 inch wide at 300 dpi is not a multiple of the grey alignment:
        // the device pads and the driver drops the pad again.
        ScanParameter p = Window(303, 120, res);
        p.Left = 10;
        p.Top = 20;
        std::vector<uint8_t> got;
        ASSERT_TRUE(Scan(p, got)) << res << " dpi, status " << int(Status());
        EXPECT_EQ(Scanner().Extension().wScanRes, res);
        EXPECT_TRUE(got == Expected(DefaultConfig().glass, p)) << res << " dpi";
    }
    EXPECT_EQ(Scanner().Extension().dwPadPixels, 2u);  // 606 px at 600 dpi -> 608
}

// Widths the device's alignment pads: the alignment pixels come first on the
// feeder and last on the flatbed, and the driver drops them where they are,
// so neither source's image is shifted. Fixture: a product that scans the
// feeder at 300 dpi as well (the MFP always uses 150 there).
class PaddedWidthTest : public ApiTest {
protected:
    static sim::SimConfig Config() {
        sim::SimConfig c = DefaultConfig();
        c.productId = 0x3011;
        return c;
    }
    PaddedWidthTest() : ApiTest(Config()) {}
};

TEST_F(PaddedWidthTest, ScansMatchThePageOnBothSources) {
    Init();
    const sim::SimImage page = TestPaper(2550, 80, false);
    struct Case {
        uint8_t source;
        uint16_t width300, res;
        uint32_t pad;
    } cases[] = {
        {1, 2404, 150, 2},  // 1202 px
        {1, 2550, 150, 1},  // full width: 1275 px
        {1, 2550, 300, 2},  // full width: 2550 px
        {0, 2550, 300, 2},
    };
    for (const auto& c : cases) {
        sim_.SetFeeder({page});
        ScanParameter p = Window(c.width300, 60, c.res);
        p.ScanSource = c.source;
        std::vector<uint8_t> got;
        ASSERT_TRUE(Scan(p, got)) << int(c.source) << " " << c.res << " dpi, status " << int(Status());
        EXPECT_EQ(Scanner().Extension().wScanRes, c.res);
        EXPECT_EQ(Scanner().Extension().dwPadPixels, c.pad);
        EXPECT_TRUE(got == Expected(c.source ? page : DefaultConfig().glass, p)) << int(c.source) << " " << c.res;
    }
}

class ColourTest : public ApiTest {
protected:
    static sim::SimConfig Config() {
        sim::SimConfig c;
        c.glass = TestPaper(600, 400, true);
        c.sensor.ideal = true;  // scans are compared with the paper exactly
        return c;
    }
    ColourTest() : ApiTest(Config()) {}
};

TEST_F(ColourTest, ScansColourAndGreyFromAColourPaper) {
    Init();
    ScanParameter p = Window(400, 100, 300, 4);
    std::vector<uint8_t> got;
    ASSERT_TRUE(Scan(p, got)) << int(Status());
    EXPECT_TRUE(got == Expected(Config().glass, p));
    // Grey through the green filter is the green channel.
    ScanParameter g = Window(400, 100, 300, 2);
    g.ColorFilter = 2;
    ASSERT_TRUE(Scan(g, got));
    ScanParameter asColour = g;
    asColour.ImageMode = 4;
    const auto rgb = Expected(Config().glass, asColour);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], rgb[i * 3 + 1]) << i;
}

TEST_F(ApiTest, RefusesBadParametersBeforeAnyIo) {
    Init();
    struct Case {
        const char* name;
        void (*edit)(ScanParameter&);
        uint8_t status;
    };
    const Case cases[] = {
        {"image mode 5", [](ScanParameter& p) { p.ImageMode = 5; }, 117},
        {"zero X resolution", [](ScanParameter& p) { p.XResolution = 0; }, 151},
        {"zero Y resolution", [](ScanParameter& p) { p.YResolution = 0; }, 151},
        {"zero lines", [](ScanParameter& p) { p.Lines = 0; }, 151},
        {"zero pixels", [](ScanParameter& p) { p.PixelsPerLine = 0; }, 151},
        {"8 bits in line art", [](ScanParameter& p) { p.ImageMode = 0; }, 151},
        {"24 bits in grey", [](ScanParameter& p) { p.BitsPerPixel = 24; }, 151},
        {"1 bit in colour", [](ScanParameter& p) { p.ImageMode = 4, p.BitsPerPixel = 1; }, 151},
        {"window too narrow for a device pixel", [](ScanParameter& p) { p.PixelsPerLine = 1, p.XResolution = 1200; }, 151},
        {"window shorter than the lines", [](ScanParameter& p) { p.Length300 = 50; }, 151},
        {"window longer than the lines", [](ScanParameter& p) { p.Length300 = 200; }, 151},
        {"lines beyond the window", [](ScanParameter& p) { p.Lines = 102; }, 151},
        {"ring of fewer than two slots",
         [](ScanParameter& p) { p.ImageMode = 4, p.BitsPerPixel = 48, p.Flags = 0x4000, p.Width300 = 60000; }, 151},
    };
    for (const Case& c : cases) {
        ScanParameter p = Window(300, 100, 300);
        c.edit(p);
        sim_.ClearTranscript();
        EXPECT_EQ(SetScanParameter(&p), 0) << c.name;
        EXPECT_EQ(Status(), c.status) << c.name;
        EXPECT_TRUE(sim_.Transcript().empty()) << c.name;
    }
}

TEST_F(ApiTest, SetWindowCarriesTheDescriptor) {
    Init();
    ScanParameter p = Window(850, 1100, 250, 4);  // 250 dpi: the device runs at 300
    p.Left = 75;
    p.Top = 150;
    p.Brightness = -28;
    p.Contrast = 10;
    p.Invert = 1;
    p.Highlight = 240;
    p.Shadow = 8;
    p.ExtraWord = 0x1234;
    p.SampleLines = 5;
    p.WindowFlags = 0x01;
    p.Flags = 0x8010;  // channel gains (not offered by this device), descriptor byte 49 bit 2
    p.ChannelGain[0] = 90;
    ASSERT_EQ(SetScanParameter(&p), 1) << int(Status());
    const auto rec = sim_.Transcript().back();
    ASSERT_EQ(rec.cdb, (std::vector<uint8_t>{0x24, 0, 0, 0, 0, 0, 0, 0, 70, 0}));
    // 708 px at 250 dpi -> 849 device pixels at 300 dpi, padded to 852 (colour
    // alignment 4), 2556 bytes a line; (1100 + 6) lines of 1/300 inch -> 1106 device lines.
    const std::vector<uint8_t> expected = {
        0, 0, 0, 0, 0, 0, 0, 62,                      // header
        0, 0, 0x01, 0x2C, 0x01, 0x2C,                 // window 0, resolutions 300
        0, 0, 0x01, 0x2C, 0, 0, 0x02, 0x58,           // left 75*4, top 150*4
        0, 0, 0x0D, 0x50, 0, 0, 0x11, 0x48,           // width 852*4, length 1100*4+24
        100, 128, 138, 5, 8, 0xFF, 0xFF, 0x83,        // brightness, threshold, contrast, colour, 8 bit, no pattern, invert
        0, 0, 0, 0, 0x12, 0x34, 0, 0, 0, 0,           // extra word
        0xFF, 0x14, 0x61, 240, 8,                     // byte 42: 0x40 | flags 0x01 | colour 0x20
        0x09, 0xFC, 0x04, 0x52, 0x04, 0,              // 2556 line bytes, 1106 lines, byte 49 bit 2
        0, 100, 0, 100, 0, 100,                       // gains neutral (the device has no gain ability)
        0, 0, 0, 0, 5};                               // source, line bytes / lines high bytes, sample lines
    EXPECT_EQ(rec.dataOut, expected);
}

TEST_F(ApiTest, LineArtDeliversWholeBytesOfTheRequestedWidth) {
    Init();
    ScanParameter p = Window(1700, 30, 300, 0);
    ASSERT_EQ(SetScanParameter(&p), 1);
    EXPECT_EQ(Scanner().Extension().byDeviceBits, 8);
    EXPECT_EQ(Scanner().Extension().dwOutLineBytes, 212u);
    ASSERT_EQ(StartScan(), 1);
    std::vector<uint8_t> line(212 * 30 + 5, 0xAA);
    EXPECT_EQ(ReadScan(0, line.data(), 211), 0);  // less than a line: nothing
    EXPECT_EQ(ReadScan(0, line.data(), 212 * 30 + 5), 1);
    EXPECT_EQ(line[212 * 30], 0xAA);  // the odd bytes stay untouched
    // Paper ends at 600 px: white (no bits) beyond it.
    EXPECT_EQ(line[212 * 29 + 100], 0);
    EXPECT_EQ(StopScan(), 1);
}

TEST_F(ApiTest, OtherResolutionsAreResampledToTheRequestedSize) {
    Init();
    std::vector<uint8_t> got;
    ScanParameter p = Window(300, 100, 250);  // device at 300 dpi
    ASSERT_TRUE(Scan(p, got)) << int(Status());
    EXPECT_EQ(Scanner().Extension().wScanRes, 300);
    // Different X and Y resolutions at equal width still give every line.
    ScanParameter q = Window(300, 100, 300);
    q.YResolution = 150;
    q.Lines = 50;
    ASSERT_TRUE(Scan(q, got)) << int(Status());
    EXPECT_EQ(got.size(), 300u * 50);
}

TEST_F(ApiTest, EmptyFeederAndColdLampAreReported) {
    Init();
    ScanParameter p = Window(300, 100, 150);
    p.ScanSource = 1;
    EXPECT_EQ(SetScanParameter(&p), 0);
    EXPECT_EQ(Status(), 151);
    sim_.SetFeeder({TestPaper(300, 100, false)});
    EXPECT_EQ(SetScanParameter(&p), 1);

    ASSERT_EQ(LampOff(), 1);
    ScanParameter f = Window(300, 100, 300);
    EXPECT_EQ(SetScanParameter(&f), 0);
    EXPECT_EQ(Status(), 164);
    EXPECT_TRUE(sim_.LampOn());  // switched on by the driver
    EXPECT_EQ(SetScanParameter(&f), 0);
    EXPECT_EQ(Status(), 164);  // still warming up
    clock_.Advance(3000);
    EXPECT_EQ(SetScanParameter(&f), 1);
}

TEST_F(ApiTest, NoDeviceFailsEveryExportAndSays129) {
    sim_.Unplug();
    EXPECT_EQ(InitializeDriver(), 0);
    EXPECT_EQ(Status(), 129);
    EXPECT_EQ(InitializeScanner(), 0);
    ScanParameter p = Window(300, 100, 300);
    EXPECT_EQ(SetScanParameter(&p), 0);
    EXPECT_EQ(StartScan(), 0);
    EXPECT_EQ(GetEOPStatus(), 0);
    EXPECT_EQ(SendFinishCmd(), 1);  // a fixed result
    EXPECT_EQ(Status(), 129);       // and it stays so
    EXPECT_EQ(sim_.TransferCount(), 0u);
}

TEST_F(ApiTest, CancelStopsTheScanAndTheNextScanWorks) {
    Init();
    ScanParameter p = Window(600, 400, 600);
    ASSERT_EQ(SetScanParameter(&p), 1);
    // The device holds its third image block until the cancel is in, so the
    // reading thread cannot have read the whole page ahead, however slow
    // this thread is.
    sim_.AddFault({.kind = Fault::Kind::Stall, .opcode = 0x28, .dataType = 0, .nth = 3});
    ASSERT_EQ(StartScan(), 1);
    std::vector<uint8_t> buf(1200 * 10);
    ASSERT_EQ(ReadScan(0, buf.data(), buf.size()), 1);
    DoCancel();
    sim_.ClearFaults();
    int reads = 0;
    while (ReadScan(0, buf.data(), buf.size()) == 1) ++reads;  // what was read ahead, then the end
    EXPECT_LT(reads, 800 / 10);
    EXPECT_EQ(Status(), 159);  // cancelled, not a device or system error
    EXPECT_EQ(StopScan(), 1);
    auto ops = sim_.Transcript();
    std::vector<uint8_t> releases;
    for (const auto& r : ops)
        if (r.cdb[0] == 0x17) releases.push_back(r.cdb[5]);
    EXPECT_EQ(releases, (std::vector<uint8_t>{1, 0, 2}));  // cancel, stop, job release
    EXPECT_FALSE(DriverLock::Process().SharedJobFlag());
    std::vector<uint8_t> got;
    EXPECT_TRUE(Scan(Window(300, 50, 300), got));
}

TEST_F(ApiTest, UnplugMidScanFailsCleanlyAndReleasesTheLock) {
    Init();
    ScanParameter p = Window(600, 400, 300);
    ASSERT_EQ(SetScanParameter(&p), 1);
    sim_.AddFault({.kind = Fault::Kind::Unplug, .opcode = 0x28, .dataType = 0, .nth = 3});
    ASSERT_EQ(StartScan(), 1);
    std::vector<uint8_t> buf(600 * 10);
    int lines = 0;
    while (ReadScan(0, buf.data(), buf.size()) == 1) lines += 10;
    EXPECT_EQ(lines, 100);  // the two blocks read before the device went away
    EXPECT_EQ(Status(), 129);
    StopScan();
    EXPECT_FALSE(DriverLock::Process().SharedJobFlag());
    EXPECT_FALSE(DriverLock::Process().jobOwner);
    sim_.Replug(0);
    ASSERT_EQ(InitializeScanner(), 1);  // the reset's unit attention counts as success
    std::vector<uint8_t> got;
    EXPECT_TRUE(Scan(Window(300, 50, 300), got)) << int(Status());
}

TEST_F(ApiTest, AStalledProducerTimesOutAndStopDoesNotHang) {
    Init();
    ScanParameter p = Window(600, 400, 600);
    ASSERT_EQ(SetScanParameter(&p), 1);
    sim_.AddFault({.kind = Fault::Kind::Stall, .opcode = 0x28, .dataType = 0, .nth = 2});
    ASSERT_EQ(StartScan(), 1);
    std::vector<uint8_t> buf(1200 * 50);
    ASSERT_EQ(ReadScan(0, buf.data(), buf.size()), 1);
    auto blocked = std::async(std::launch::async, [&] { return ReadScan(0, buf.data(), buf.size()); });
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    clock_.Advance(69000);  // 600 dpi: gives up after 70 s
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    clock_.Advance(2000);
    EXPECT_EQ(blocked.get(), 0);
    StopScan();  // ends the stalled transfer and joins the thread
    sim_.ClearFaults();
    std::vector<uint8_t> got;
    EXPECT_TRUE(Scan(Window(300, 50, 300), got)) << int(Status());
}

TEST_F(ApiTest, EveryFailedStartUndoesAndReleasesTheLock) {
    Init();
    const Fault faults[] = {
        {.kind = Fault::Kind::CheckCondition, .opcode = 0x16, .nth = 1, .senseKey = 2},  // job reserve
        {.kind = Fault::Kind::CheckCondition, .opcode = 0x16, .nth = 2, .senseKey = 2},  // scan reserve
        {.kind = Fault::Kind::CheckCondition, .opcode = 0x24, .senseKey = 2},            // window again
        {.kind = Fault::Kind::CheckCondition, .opcode = 0x1B, .senseKey = 2},            // SCAN
    };
    for (const Fault& f : faults) {
        ScanParameter p = Window(300, 50, 300);
        ASSERT_EQ(SetScanParameter(&p), 1);
        sim_.AddFault(f);
        EXPECT_EQ(StartScan(), 0);
        EXPECT_EQ(Status(), 0xA2);
        EXPECT_FALSE(DriverLock::Process().SharedJobFlag());
        // Another thread can take the lock: nothing is left held.
        uint32_t other = 1;
        std::thread([&] {
            other = GetSYSControl("probe");
            if (other == 0) ReleaseSYSControl("probe");
        }).join();
        EXPECT_EQ(other, 0u);
        sim_.ClearFaults();
        std::vector<uint8_t> got;
        EXPECT_TRUE(Scan(Window(300, 50, 300), got)) << int(Status());
    }
}

// A cancel button's thread, a reading thread and the thread that stops the
// scan, all at once: nothing hangs and every next scan works.
TEST_F(ApiTest, CancelWhileReadingAndStoppingOnOtherThreadsNeverHangs) {
    Init();
    for (int round = 0; round < 100; ++round) {
        ScanParameter p = Window(300, 50, 300);
        ASSERT_EQ(SetScanParameter(&p), 1) << round;
        // The device holds the first image block, so the reader is mid-scan.
        sim_.AddFault({.kind = Fault::Kind::Stall, .opcode = 0x28, .dataType = 0, .nth = 1});
        ASSERT_EQ(StartScan(), 1) << round;
        std::thread reader([] {
            std::vector<uint8_t> buf(300 * 10);
            while (ReadScan(0, buf.data(), buf.size()) == 1) {
            }
        });
        std::thread cancel([] { DoCancel(); });
        StopScan();  // may fail when it reaches the device in the middle of the cancel
        cancel.join();
        reader.join();
        sim_.ClearFaults();  // a stall that never fired (the scan stopped first)
    }
    std::vector<uint8_t> got;
    EXPECT_TRUE(Scan(Window(300, 50, 300), got)) << int(Status());
}

// The lock belongs to the thread that started the scan: a stop from another
// thread must not report success while the lock stays held.
TEST_F(ApiTest, StopFromAnotherThreadIsRefusedAndLeavesTheScanStoppable) {
    Init();
    auto tryLock = [] {
        uint32_t e = 1;
        std::thread([&] {
            e = GetSYSControl("probe");
            if (e == 0) ReleaseSYSControl("probe");
        }).join();
        return e;
    };
    ScanParameter p = Window(300, 50, 300);
    ASSERT_EQ(SetScanParameter(&p), 1);
    ASSERT_EQ(StartScan(), 1);
    int stopped = -1;
    std::thread([&] { stopped = StopScan(); }).join();
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(Status(), 150);
    EXPECT_TRUE(DriverLock::Process().SharedJobFlag());
    EXPECT_EQ(StopScan(), 1);  // the starting thread still can
    EXPECT_FALSE(DriverLock::Process().SharedJobFlag());
    EXPECT_EQ(tryLock(), 0u);

    ASSERT_EQ(StartScanJob(), 1);
    std::thread([&] { stopped = StopScanJob(); }).join();
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(StopScanJob(), 1);
    EXPECT_EQ(tryLock(), 0u);
}

TEST_F(ApiTest, JobFormRunsSeveralScansUnderOneLock) {
    Init();
    ASSERT_EQ(StartScanJob(), 1);
    EXPECT_TRUE(DriverLock::Process().SharedJobFlag());
    std::vector<uint8_t> got;
    EXPECT_TRUE(Scan(Window(300, 50, 300), got));
    EXPECT_TRUE(Scan(Window(300, 50, 150), got));
    EXPECT_EQ(InitializeScanner(), 0);  // other locked exports are refused meanwhile
    EXPECT_EQ(Status(), 150);
    EXPECT_EQ(StopScanJob(), 1);
    EXPECT_FALSE(DriverLock::Process().SharedJobFlag());
    EXPECT_EQ(InitializeScanner(), 1);
    const auto ops = Opcodes(sim_.Transcript());
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 0x1B), 2);
}

}  // namespace
}  // namespace tq482::scanner
