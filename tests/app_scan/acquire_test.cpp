// Page acquisition through the driver's exports against the in-process
// scanner simulator, on virtual time.
#include <gtest/gtest.h>

#include <cstring>

#include "app/scan/acquire.h"
#include "platform/clock/clock.h"
#include "scanner/api/driver.h"
#include "scanner/transport/driver_lock.h"
#include "sim/scanner/sim_scanner.h"
#include "tests/app_scan/app_scan_fixture.h"

namespace tq482::app::scan {
namespace {

// The record the driver was last given.
ScanParameter gLastRecord{};
int gSetCalls = 0;
int CapturingSetScanParameter(ScanParameter* p) {
    gLastRecord = *p;
    ++gSetCalls;
    return ::SetScanParameter(p);
}

class AcquireTest : public SimTest {};

TEST_F(AcquireTest, A4LineArtRecordAndPage) {
    ASSERT_TRUE(Connect());
    link_.driver().SetScanParameter = CapturingSetScanParameter;
    PageAcquirer acquirer(link_);
    PageRequest r;
    r.scanSize = 0;
    r.resolution = 300;
    r.imageType = kLineArt;
    imaging::Bitmap page;
    ASSERT_EQ(acquirer.AcquirePage(r, ui_, page), kAcquireOk) << ui_.Log();

    // The record laid out by hand: area 827 x 1169 hundredths centred on
    // the 8.5-inch glass (left 11 -> 33 -> 32 in 1/300 inch, minus 8).
    uint8_t want[69] = {};
    auto put16 = [&](int at, uint16_t v) { want[at] = v & 0xFF, want[at + 1] = v >> 8; };
    put16(0, 24);     // Left
    put16(2, 0);      // Top
    put16(4, 2481);   // Width300
    put16(6, 3507);   // Length300
    put16(8, 2480);   // PixelsPerLine
    put16(10, 3507);  // Lines
    want[12] = 0;     // ImageMode line art
    want[13] = 0;     // flatbed
    want[14] = 1;     // bits
    want[19] = 255;   // Highlight
    want[21] = 2;     // ColorFilter
    put16(24, 0x9000);
    put16(32, 300);
    put16(34, 300);
    EXPECT_EQ(std::memcmp(&gLastRecord, want, sizeof want), 0);

    // What the simulator received: SET WINDOW with the left edge in 1/1200 inch.
    bool sawWindow = false;
    for (const auto& c : sim().Transcript())
        if (c.cdb[0] == 0x24 && c.dataOut.size() >= 30) {
            sawWindow = true;
            const uint8_t* w = c.dataOut.data() + 8;
            EXPECT_EQ((w[6] << 24 | w[7] << 16 | w[8] << 8 | w[9]), 24 * 4);
            EXPECT_EQ((w[18] << 24 | w[19] << 16 | w[20] << 8 | w[21]), 3507 * 4 + 24);
        }
    EXPECT_TRUE(sawWindow);

    // 2480 pixels of 310 bytes, rows stored 312 bytes apart, the padding white.
    EXPECT_EQ(page.width(), 2480);
    EXPECT_EQ(page.height(), 3507);
    EXPECT_EQ(page.stride(), 312u);
    EXPECT_EQ(page.xDpi(), 300);
    EXPECT_EQ(page.Row(100)[310], 0);
    EXPECT_EQ(page.Row(100)[311], 0);
}

TEST_F(AcquireTest, GreyPageMatchesTheGlass) {
    ASSERT_TRUE(Connect());
    PageAcquirer acquirer(link_);
    acquirer.maxBlockBytes = 4096;  // many blocks
    PageRequest r;
    r.scanSize = 4;  // 4 x 2.5 in
    r.resolution = 150;
    imaging::Bitmap page;
    ASSERT_EQ(acquirer.AcquirePage(r, ui_, page), kAcquireOk) << ui_.Log();
    EXPECT_EQ(page.width(), 600);
    EXPECT_EQ(page.height(), 375);
    EXPECT_EQ(ui_.lastProgress, 100);
    // The glass is white: the default tone curve keeps white white.
    EXPECT_EQ(page.Pixel(300, 200), imaging::kWhite);
}

TEST_F(AcquireTest, CopiesOfSizeTwoAreInset) {
    ASSERT_TRUE(Connect());
    PageAcquirer acquirer(link_);
    PageRequest r;
    r.scanSize = 2;  // 7.17 x 10.11 in
    PageGeometry g;
    ASSERT_TRUE(acquirer.Plan(r, g));
    EXPECT_EQ(g.settings.left, 66 * 3);  // centred: trunc((850 - 717) / 2)
    EXPECT_EQ(g.settings.top, 0);
    EXPECT_EQ(g.settings.width, 717 * 3);
    r.scanSize = 11;  // outside the table: the last area stays
    ASSERT_TRUE(acquirer.Plan(r, g));
    EXPECT_EQ(g.settings.width, 717 * 3);
    r.scanSize = 2;
    r.copy = true;
    ASSERT_TRUE(acquirer.Plan(r, g));
    EXPECT_EQ(g.settings.left, 72 * 3);
    EXPECT_EQ(g.settings.top, 3 * 3);
    EXPECT_EQ(g.settings.width, 713 * 3);
    EXPECT_EQ(g.settings.length, 1007 * 3);
}

class WarmUpTest : public SimTest {
protected:
    static sim::SimConfig LampOff(uint32_t warmUpMs) {
        sim::SimConfig c = SimTest::Config();
        c.lampOn = false;
        c.lampWarmUpMs = warmUpMs;
        return c;
    }
};

TEST_F(WarmUpTest, StillWarmingAfterTwoWaitsGivesUp) {
    Reset(LampOff(200000));
    ASSERT_TRUE(Connect());
    link_.driver().SetScanParameter = CapturingSetScanParameter;
    gSetCalls = 0;
    PageAcquirer acquirer(link_);
    imaging::Bitmap page;
    const uint32_t start = platform::TickCount();
    EXPECT_EQ(acquirer.AcquirePage(PageRequest{}, ui_, page), kAcquireRefused);
    EXPECT_GE(platform::TickCount() - start, 120000u);
    EXPECT_EQ(gSetCalls, 3);  // three answers of status 164
    EXPECT_EQ(ui_.warmUpSeconds, std::vector<int>({30, 60, 60, -1}));
    EXPECT_EQ(ui_.reports, std::vector<std::string>{"text 10237 warning"});
    EXPECT_TRUE(ui_.closed);
}

TEST_F(WarmUpTest, LampReadyAfterTheFirstWaitScans) {
    Reset(LampOff(30000));
    ASSERT_TRUE(Connect());
    PageAcquirer acquirer(link_);
    imaging::Bitmap page;
    PageRequest r;
    r.scanSize = 4;
    EXPECT_EQ(acquirer.AcquirePage(r, ui_, page), kAcquireOk) << ui_.Log();
    EXPECT_EQ(ui_.warmUpSeconds, std::vector<int>({30, 60, -1}));
    EXPECT_TRUE(ui_.warmUpEnded);
    EXPECT_TRUE(ui_.reports.empty()) << ui_.Log();
}

TEST_F(AcquireTest, CancelDuringReadingStopsTheScan) {
    ASSERT_TRUE(Connect());
    PageAcquirer acquirer(link_);
    acquirer.maxBlockBytes = 4096;
    ui_.cancelAfterPumps = 3;
    imaging::Bitmap page;
    PageRequest r;
    r.scanSize = 4;
    EXPECT_EQ(acquirer.AcquirePage(r, ui_, page), kAcquireReadFailed);
    EXPECT_EQ(ui_.reports, std::vector<std::string>{"status 159 information"});
    // The driver is free again: the next page scans.
    ui_.cancel = false;
    EXPECT_EQ(acquirer.AcquirePage(r, ui_, page), kAcquireOk) << ui_.Log();
}

TEST_F(AcquireTest, ReadFailureReportsTheDeviceStatus) {
    ASSERT_TRUE(Connect());
    sim::Fault jam;
    jam.opcode = 0x28;
    jam.dataType = 0;
    jam.nth = 1;
    jam.senseKey = 3;
    jam.asc = 0x80;
    jam.ascq = 1;
    sim().AddFault(jam);
    PageAcquirer acquirer(link_);
    imaging::Bitmap page;
    PageRequest r;
    r.scanSize = 4;
    EXPECT_EQ(acquirer.AcquirePage(r, ui_, page), kAcquireReadFailed);
    ASSERT_EQ(ui_.reports.size(), 1u);
    EXPECT_EQ(ui_.reports[0], "status 103 information");
}

}  // namespace
}  // namespace tq482::app::scan
